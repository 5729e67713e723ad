// The page's keyboard map as a table: which action a key press asks for in
// the page's present state. The handler (keys.ts) gathers the state and runs
// the action; this file decides. No DOM.

import type { MoveKey } from "../listing/geometry";
import { modHeld } from "../panes/selection";

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface KeyState {
  mac: boolean;
  /** The keyboard focus is in a field that takes text. */
  inField: boolean;
  terminalOpen: boolean;
  viewerOpen: boolean;
  /** A modal dialog (or the agreement) is open. */
  dialogOpen: boolean;
  hasTab: boolean;
  /** The current tab has two panes (not a diff or Markdown tab). */
  hasPanes: boolean;
  /** The focused pane has a current entry ... */
  hasCurrent: boolean;
  /** ... and it is not a folder. */
  currentIsFile: boolean;
  /** The focused pane shows tiles. */
  tiles: boolean;
  /** A quick search is being typed in the focused pane (its prefix is shown). */
  searching: boolean;
}

/** Command bar commands, by the name of their button. */
export type Command = "reload" | "edit" | "transfer" | "move" | "rename" | "airename" | "mkdir" | "chmod" | "delete";

export const FKEY_COMMANDS: ReadonlyMap<string, Command> = new Map([
  ["F2", "rename"],
  ["F3", "reload"],
  ["F4", "edit"],
  ["F5", "transfer"],
  ["F6", "airename"],
  ["F7", "mkdir"],
  ["F8", "delete"],
  ["F9", "chmod"],
]);

/** What the viewer's own keys do beyond stepping and closing. */
export type ViewerAct = "zoomIn" | "zoomOut" | "fit" | "actual" | "rotate" | "fullscreen" | "first" | "last" | "trash";

const VIEWER_KEYS = new Map<string, ViewerAct>([
  ["+", "zoomIn"],
  ["=", "zoomIn"],
  ["-", "zoomOut"],
  ["0", "fit"],
  ["1", "actual"],
  ["r", "rotate"],
  ["R", "rotate"],
  ["f", "fullscreen"],
  ["F", "fullscreen"],
  ["Home", "first"],
  ["End", "last"],
  ["Delete", "trash"],
]);

export type KeyAction =
  | { do: "terminalToggle" }
  | { do: "copyPath" }
  | { do: "font"; target: "terminal" | "listing"; delta: 1 | -1 | 0 }
  | { do: "closeMenus" }
  | { do: "viewerClose" }
  | { do: "viewerStep"; delta: 1 | -1 }
  | { do: "viewer"; act: ViewerAct }
  | { do: "focusOther" }
  | { do: "preview" }
  | { do: "parent" }
  | { do: "open" }
  | { do: "move"; key: MoveKey }
  | { do: "undo" }
  | { do: "selectAll" }
  | { do: "info" }
  | { do: "command"; cmd: Command }
  | { do: "search"; ch: string };

const FONT_KEYS: ReadonlyMap<string, 1 | -1 | 0> = new Map([
  ["+", 1],
  ["=", 1],
  ["-", -1],
  ["_", -1],
  ["0", 0],
]);

const NAV_KEYS = new Set(["Home", "End", "PageUp", "PageDown"]);

/**
 * The action for a key press, or null when the key does nothing in this state.
 * The order of the groups matters: the first group works wherever the focus
 * is; while the viewer is open only its own keys act; text fields and the
 * terminal keep every other key; the pane keys need panes and no dialog.
 */
export function keyAction(ev: KeyPress, s: KeyState): KeyAction | null {
  const mod = modHeld(ev, s.mac);
  const plain = !ev.ctrlKey && !ev.metaKey && !ev.altKey;

  // Anywhere.
  if (ev.ctrlKey && !ev.altKey && !ev.metaKey && (ev.key === "`" || ev.code === "Backquote")) return { do: "terminalToggle" };
  if (mod && ev.altKey && (ev.code === "KeyC" || ev.key.toLowerCase() === "c")) return s.hasCurrent ? { do: "copyPath" } : null;
  const delta = FONT_KEYS.get(ev.key);
  if (mod && !ev.altKey && delta !== undefined) {
    if (s.terminalOpen) return { do: "font", target: "terminal", delta };
    return s.inField ? null : { do: "font", target: "listing", delta };
  }
  if (ev.key === "Escape" && !s.viewerOpen) return { do: "closeMenus" };

  if (s.viewerOpen) {
    if (ev.key === "Escape" || ev.key === " ") return { do: "viewerClose" };
    if (ev.key === "ArrowRight" || ev.key === "ArrowDown") return { do: "viewerStep", delta: 1 };
    if (ev.key === "ArrowLeft" || ev.key === "ArrowUp") return { do: "viewerStep", delta: -1 };
    if (!plain) return null;
    if (ev.key === "PageDown") return { do: "viewerStep", delta: 1 };
    if (ev.key === "PageUp") return { do: "viewerStep", delta: -1 };
    const act = VIEWER_KEYS.get(ev.key);
    return act ? { do: "viewer", act } : null;
  }
  if (s.inField || s.terminalOpen) return null;

  // The focused pane.
  if (s.hasPanes && !s.dialogOpen) {
    const arrow = ev.key.startsWith("Arrow");
    if (ev.key === "Tab" && plain) return { do: "focusOther" };
    if (ev.key === " " && plain && !ev.shiftKey && s.searching) return { do: "search", ch: " " };
    if (ev.key === " " && plain) return s.currentIsFile ? { do: "preview" } : null;
    if ((ev.key === "Backspace" && plain) || (ev.key === "ArrowUp" && mod && !ev.altKey && !ev.shiftKey)) return { do: "parent" };
    if ((ev.key === "Enter" && plain && !ev.shiftKey) || (ev.key === "ArrowDown" && mod && !ev.altKey && !ev.shiftKey))
      return s.hasCurrent ? { do: "open" } : null;
    if ((arrow || NAV_KEYS.has(ev.key)) && plain && !ev.shiftKey) {
      if ((ev.key === "ArrowLeft" || ev.key === "ArrowRight") && !s.tiles) return null;
      return { do: "move", key: ev.key as MoveKey };
    }
  }

  // Commands.
  const k = ev.key.length === 1 ? ev.key.toLowerCase() : ev.key;
  if (mod && !ev.altKey && !ev.shiftKey && k === "z") return s.hasPanes ? { do: "undo" } : null;
  if (mod && !ev.altKey && k === "a") return s.hasPanes && !s.dialogOpen ? { do: "selectAll" } : null;
  if (mod && !ev.altKey && k === "i") return s.hasTab && !s.dialogOpen ? { do: "info" } : null;
  // Shift+F6 moves to the other pane; F6 alone stays batch rename. Shift with
  // the other function keys does what the key does alone.
  const cmd = ev.key === "F6" && ev.shiftKey ? "move" : FKEY_COMMANDS.get(ev.key);
  // A command started under an open dialog would stack a second dialog on it.
  if (cmd && plain && !s.dialogOpen) {
    if ((cmd === "airename" || cmd === "move") && !s.hasPanes) return null;
    return { do: "command", cmd };
  }
  if (quickSearchKey(ev) && s.hasPanes && !s.dialogOpen) return { do: "search", ch: ev.key };
  return null;
}

/**
 * A key that types into the quick search: one printable character without
 * Ctrl, Alt or the command key (Shift is allowed: capitals, "_", "!").
 * Space is not one of them: it opens the viewer, except while a search is
 * being typed, which the handler decides.
 */
export function quickSearchKey(ev: KeyPress): boolean {
  return [...ev.key].length === 1 && ev.key !== " " && !ev.ctrlKey && !ev.metaKey && !ev.altKey;
}
