// Order and filter of a pane's rows. No DOM: the listing view only draws what
// this hands it.

import type { FileEntry } from "../bridge/api.gen";
import { DEFAULT_SORT, type SortKey, type SortSpec } from "../model/state";

export { DEFAULT_SORT, type SortKey, type SortSpec };
export const SORT_KEYS: readonly SortKey[] = ["name", "size", "perm", "date"];

/** A header click: the current key reverses, another key starts ascending. */
export function toggleSort(current: SortSpec, key: SortKey): SortSpec {
  if (current.key === key) return { key, dir: current.dir === 1 ? -1 : 1 };
  return { key, dir: 1 };
}

function sortValue(e: FileEntry, key: SortKey): string | number {
  switch (key) {
    case "size":
      return e.isDir ? -1 : e.size;
    case "perm":
      return e.modeOctal;
    case "date":
      return e.modTime;
    default:
      return e.name.toLowerCase();
  }
}

/**
 * A sorted copy: folders before files in both directions, then by the key's
 * value with plain code-unit comparison. Equal values keep the backend's
 * order, also when descending. The values are computed once per entry, which
 * matters for folders of 100,000 entries.
 */
export function sortEntries(entries: readonly FileEntry[], sort: SortSpec): FileEntry[] {
  const n = entries.length;
  const values = new Array<string | number>(n);
  const order = new Array<number>(n);
  for (let i = 0; i < n; i++) {
    values[i] = sortValue(entries[i], sort.key);
    order[i] = i;
  }
  const dir = sort.dir;
  order.sort((a, b) => {
    const da = entries[a].isDir;
    if (da !== entries[b].isDir) return da ? -1 : 1;
    const va = values[a];
    const vb = values[b];
    if (va < vb) return -dir;
    if (va > vb) return dir;
    return a - b;
  });
  return order.map((i) => entries[i]);
}

/** What a pane shows: hidden entries dropped when asked, then sorted. */
export function prepareEntries(entries: readonly FileEntry[], hideHidden: boolean, sort: SortSpec): FileEntry[] {
  return sortEntries(hideHidden ? entries.filter((e) => !e.hidden) : entries, sort);
}
