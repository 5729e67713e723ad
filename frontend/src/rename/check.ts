// The conflict check of the batch rename dialog. Names are compared by the
// platform's key: the same text in NFC, and also ignoring case where the file
// system does (there "b.jpg" would replace "B.JPG"). No DOM.

import { validEntryName } from "../interact/names";

/** Why a row cannot be renamed as it stands. */
export type Refusal = "empty" | "badName" | "twice" | "taken";

export interface CheckRow {
  /** The file's current name. */
  name: string;
  dir: string;
  newName: string;
}

/** The comparable form of a name in one folder. */
export function nameKey(name: string, foldCase: boolean): string {
  const n = name.normalize("NFC");
  return foldCase ? n.toLowerCase() : n;
}

/**
 * Per row: null when it may be renamed, else the reason. `taken` gives the names
 * present in a folder; the batch's own files do not count as taken, since each of
 * them moves away or keeps its name.
 */
export function checkConflicts(
  rows: readonly CheckRow[],
  taken: (dir: string) => readonly string[],
  foldCase: boolean,
): (Refusal | null)[] {
  const own = new Map<string, Set<string>>();
  const wanted = new Map<string, number>();
  const where = (dir: string, name: string) => `${dir}\u0000${nameKey(name, foldCase)}`;
  for (const r of rows) {
    let set = own.get(r.dir);
    if (!set) own.set(r.dir, (set = new Set()));
    set.add(nameKey(r.name, foldCase));
    const key = where(r.dir, r.newName.trim());
    wanted.set(key, (wanted.get(key) ?? 0) + 1);
  }
  const outside = new Map<string, Set<string>>();
  const takenIn = (dir: string) => {
    let set = outside.get(dir);
    if (!set) {
      const mine = own.get(dir) ?? new Set();
      set = new Set(taken(dir).map((n) => nameKey(n, foldCase)).filter((k) => !mine.has(k)));
      outside.set(dir, set);
    }
    return set;
  };
  return rows.map((r) => {
    const name = r.newName.trim();
    if (!name) return "empty";
    if (!validEntryName(name)) return "badName";
    if ((wanted.get(where(r.dir, name)) ?? 0) > 1) return "twice";
    if (takenIn(r.dir).has(nameKey(name, foldCase))) return "taken";
    return null;
  });
}
