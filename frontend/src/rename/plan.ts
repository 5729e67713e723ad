// The order of a batch of renames. New names may be the current names of other
// files of the batch (numbers shifted by one, two names swapped): a rename then
// waits until its target has moved away, and a ring of renames is opened by moving
// one file to a temporary name first. No rename ever needs to replace a file. No DOM.

export interface Move {
  /** The file's row, to count and mark it. */
  item: number;
  from: string;
  to: string;
}

export interface Step extends Move {
  /** "park": to a temporary name; "unpark": from it to the file's new name. */
  kind: "direct" | "park" | "unpark";
}

/**
 * The steps for `moves` (whose targets are distinct and free of files outside the
 * batch), in table order where nothing forces another. `key` compares paths as
 * the file system does; `tempFor` names a free temporary beside a path.
 */
export function planRenames(moves: readonly Move[], key: (path: string) => string, tempFor: (path: string) => string): Step[] {
  const pending = moves.filter((m) => m.from !== m.to).map((m) => ({ ...m, parked: false }));
  // Which pending move still holds a path (by key).
  const holder = new Map<string, (typeof pending)[number]>();
  for (const m of pending) holder.set(key(m.from), m);
  const steps: Step[] = [];
  while (pending.length > 0) {
    let moved = false;
    for (let i = 0; i < pending.length; i++) {
      const m = pending[i];
      const blocker = holder.get(key(m.to));
      // A change of case only is its own target.
      if (blocker && blocker !== m) continue;
      steps.push({ item: m.item, from: m.from, to: m.to, kind: m.parked ? "unpark" : "direct" });
      holder.delete(key(m.from));
      pending.splice(i--, 1);
      moved = true;
    }
    if (moved) continue;
    // Only rings are left: open the first one through a temporary name.
    const m = pending[0];
    const temp = tempFor(m.from);
    steps.push({ item: m.item, from: m.from, to: temp, kind: "park" });
    holder.delete(key(m.from));
    m.from = temp;
    m.parked = true;
    holder.set(key(temp), m);
  }
  return steps;
}
