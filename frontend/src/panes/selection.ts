// Selection arithmetic of a pane: what a click with or without Shift and Mod
// does to the set of selected paths and the anchor row. No DOM.

export interface Selection {
  selPaths: Set<string>;
  /** Row index of the anchor, −1 when none. */
  lastIdx: number;
}

export interface ClickMods {
  shift: boolean;
  mod: boolean;
}

/** Whether the platform's command modifier is held: the command key on macOS, Ctrl elsewhere. */
export function modHeld(ev: { ctrlKey: boolean; metaKey: boolean }, mac: boolean): boolean {
  return mac ? ev.metaKey : ev.ctrlKey;
}

/**
 * The selection after a click on row `index` of `paths` (the pane's rows in
 * listing order). Shift with an anchor selects the range from the anchor to
 * the row (added to the selection when Mod is held too) and keeps the anchor;
 * Mod alone toggles the row; a plain click selects the row alone. Without an
 * anchor Shift has no range to span, so the click counts as if Shift were up.
 */
export function clickSelect(paths: readonly string[], current: Selection, index: number, mods: ClickMods): Selection {
  const path = paths[index];
  if (path === undefined) return current;
  if (mods.shift && current.lastIdx >= 0) {
    const selPaths = mods.mod ? new Set(current.selPaths) : new Set<string>();
    const anchor = Math.min(current.lastIdx, paths.length - 1);
    const [a, b] = anchor < index ? [anchor, index] : [index, anchor];
    for (let i = a; i <= b; i++) selPaths.add(paths[i]);
    return { selPaths, lastIdx: current.lastIdx };
  }
  if (mods.mod) {
    const selPaths = new Set(current.selPaths);
    if (selPaths.has(path)) selPaths.delete(path);
    else selPaths.add(path);
    return { selPaths, lastIdx: index };
  }
  return { selPaths: new Set([path]), lastIdx: index };
}

/** Every row selected; the anchor stays where it was. */
export function selectAll(paths: readonly string[], current: Selection): Selection {
  return { selPaths: new Set(paths), lastIdx: current.lastIdx };
}

/**
 * The entries an operation on the selection takes: the selected rows in
 * listing order, or the current entry alone when nothing is selected.
 */
export function operands<T extends { path: string }>(entries: readonly T[], selPaths: ReadonlySet<string>, current: T | null): T[] {
  const picked = entries.filter((e) => selPaths.has(e.path));
  return picked.length ? picked : current ? [current] : [];
}

const foldName = (s: string) => s.normalize("NFC").toLocaleLowerCase();

/**
 * Index of the first entry whose name starts with `prefix` (the quick
 * search), ignoring case, or −1. Rows are searched in listing order, so a
 * folder (drawn first) wins over a file of the same start.
 */
export function findByPrefix(entries: readonly { name: string }[], prefix: string): number {
  if (!prefix) return -1;
  const p = foldName(prefix);
  return entries.findIndex((e) => foldName(e.name).startsWith(p));
}
