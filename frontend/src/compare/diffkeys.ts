// The keys of the diff tab, without the DOM: next and previous change
// (Alt+Down/Alt+Up, F7/Shift+F7), the current change to the other side
// (Alt+Left/Alt+Right), undo (Ctrl+Z) and save (Ctrl+S; ⌘ on a Mac).

export type DiffKey = "next" | "prev" | "toLeft" | "toRight" | "undo" | "save";

export interface KeyLike {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export function diffKey(ev: KeyLike): DiffKey | null {
  const mod = ev.ctrlKey || ev.metaKey;
  if (ev.key === "F7" && !mod && !ev.altKey) return ev.shiftKey ? "prev" : "next";
  if (ev.altKey && !mod && !ev.shiftKey) {
    switch (ev.key) {
      case "ArrowDown": return "next";
      case "ArrowUp": return "prev";
      case "ArrowLeft": return "toLeft";
      case "ArrowRight": return "toRight";
    }
  }
  if (mod && !ev.altKey && !ev.shiftKey) {
    const k = ev.key.toLowerCase();
    if (k === "z") return "undo";
    if (k === "s") return "save";
  }
  return null;
}
