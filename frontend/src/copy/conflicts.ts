// Names that already exist in a copy's target, and what the keep-or-replace
// answer makes of them. No DOM.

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
