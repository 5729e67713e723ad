// The page-wide record of a drag that started on listing rows. Drop targets
// read it while the pointer moves (a drag's data is sealed until the drop);
// the same entries also travel in the drag data for targets that only see
// the drop.

import type { FileEntry } from "../bridge/api.gen";
import type { Side, TabState } from "../model/state";

export const DRAG_TYPE = "application/x-orlith-files";
/** JSON array of {path, isDir} of the dragged rows. */
export const DRAG_PATHS_TYPE = "application/x-orlith-paths";

export interface DragPayload {
  fromTab: TabState;
  fromSide: Side;
  entries: FileEntry[];
}

let payload: DragPayload | null = null;
let clearTimer: ReturnType<typeof setTimeout> | null = null;

export function currentDrag(): DragPayload | null {
  return payload;
}

export function beginDrag(ev: DragEvent, p: DragPayload): void {
  if (clearTimer !== null) clearTimeout(clearTimer);
  payload = p;
  const dt = ev.dataTransfer;
  if (!dt) return;
  dt.setData(DRAG_TYPE, "1");
  dt.setData(DRAG_PATHS_TYPE, JSON.stringify(p.entries.map((e) => ({ path: e.path, isDir: e.isDir }))));
  dt.setData("text/plain", p.entries.map((e) => e.path).join("\n"));
  // Copy and move between panes; link for the sidebar's favourites.
  dt.effectAllowed = "all";
}

/** Called on drop and when the drag ends; the drop handlers run before the delayed clear. */
export function endDrag(delayed: boolean): void {
  if (clearTimer !== null) clearTimeout(clearTimer);
  if (!delayed) {
    payload = null;
    return;
  }
  clearTimer = setTimeout(() => {
    payload = null;
    clearTimer = null;
  }, 50);
}

/** The dragged rows of a drop: the page-wide record, else the drag data. */
export function droppedEntries(dt: DataTransfer | null): { path: string; isDir: boolean }[] {
  if (payload) return payload.entries.map((e) => ({ path: e.path, isDir: e.isDir }));
  const text = dt?.getData(DRAG_PATHS_TYPE);
  if (!text) return [];
  try {
    const list: unknown = JSON.parse(text);
    return Array.isArray(list)
      ? list.filter((x) => typeof x?.path === "string").map((x) => ({ path: x.path as string, isDir: x.isDir === true }))
      : [];
  } catch {
    return [];
  }
}
