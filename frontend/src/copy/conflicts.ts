// Names that already exist in a copy's target, and what the keep-or-replace
// answer makes of them. No DOM.

import type { FileEntry } from "../bridge/api.gen";
import { baseName } from "../panes/paths";

/** The answer to the keep-or-replace question: keep existing files, or replace them. */
export type CopyMode = "merge" | "replace";

/**
 * A key under which two names collide in the target. On a file system that
 * ignores case "A.txt" and "a.txt" are one file, so they must count as one
 * name there, or a keep would still overwrite and an undo step would trash a
 * file that was there before.
 */
function nameKey(name: string, foldCase: boolean): string {
  const n = name.normalize("NFC");
  return foldCase ? n.toLowerCase() : n;
}

/** The items (full paths) whose name is already taken in the target, in item order. */
export function takenItems(items: readonly string[], targetNames: Iterable<string>, foldCase: boolean): string[] {
  const there = new Set<string>();
  for (const n of targetNames) there.add(nameKey(n, foldCase));
  return items.filter((item) => there.has(nameKey(baseName(item), foldCase)));
}

export interface CopyPlan {
  /** Items to hand to the copy. */
  copy: string[];
  /** Items left out because their name exists and the user kept the existing ones. */
  skipped: string[];
  /** Items whose name did not exist before: what an undo may remove again. */
  fresh: string[];
}

/**
 * What to copy for an answer: "replace" copies everything; "merge" leaves out
 * the items whose name exists. The fresh items are known only when the target
 * could be listed (`taken` not null); without a listing nothing counts as fresh.
 */
export function planCopy(items: readonly string[], taken: readonly string[] | null, mode: CopyMode): CopyPlan {
  const takenSet = new Set(taken ?? []);
  const fresh = taken === null ? [] : items.filter((i) => !takenSet.has(i));
  const skipped = mode === "merge" ? items.filter((i) => takenSet.has(i)) : [];
  const copy = mode === "merge" ? items.filter((i) => !takenSet.has(i)) : [...items];
  return { copy, skipped, fresh };
}

/** A name of the job that exists in the target, as the keep-or-replace question names it. */
export interface Clash {
  name: string;
  /** The file in the target was changed later than the one that would replace it. */
  newer: boolean;
}

/**
 * The clashes of the taken items, in item order. A file counts as newer in the
 * target when both dates are known and the target's is later (the listing's
 * dates are "YYYY-MM-DD HH:MM" text, which sorts as time does). Folders are
 * merged, not replaced whole, so their dates say nothing and are not marked.
 */
export function clashesOf(
  taken: readonly string[],
  sources: readonly FileEntry[],
  target: readonly FileEntry[],
  foldCase: boolean,
): Clash[] {
  const bySource = new Map(sources.map((e) => [e.path, e]));
  const inTarget = new Map(target.map((e) => [nameKey(e.name, foldCase), e]));
  return taken.map((item) => {
    const name = baseName(item);
    const src = bySource.get(item);
    const dst = inTarget.get(nameKey(name, foldCase));
    const newer = !!src && !!dst && !src.isDir && !dst.isDir && !!src.modTime && !!dst.modTime && dst.modTime > src.modTime;
    return { name, newer };
  });
}

/** The first `max` clashes to name, and how many more there are. */
export function clashList(clashes: readonly Clash[], max = 5): { shown: Clash[]; more: number } {
  // When one line would only say "and 1 more", naming that one takes the same room.
  const limit = clashes.length === max + 1 ? max + 1 : max;
  return { shown: clashes.slice(0, limit), more: Math.max(0, clashes.length - limit) };
}
