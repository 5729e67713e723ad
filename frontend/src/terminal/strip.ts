// The panel's strip of a tab's terminals: which one is shown after a switch or a
// close, and what a strip entry reads. No DOM.

/** The id `delta` steps from `shown` in `ids`, wrapping around; "" when there is none. */
export function stepTerm(ids: readonly string[], shown: string, delta: number): string {
  if (ids.length === 0) return "";
  const at = Math.max(0, ids.indexOf(shown));
  return ids[(((at + delta) % ids.length) + ids.length) % ids.length];
}

/**
 * The id to show once `closed` has left `ids` (the order before the close): the
 * shown one stays, unless it is the one closed; then its right neighbour, or the
 * left one at the end of the strip. "" when none is left.
 */
export function afterClose(ids: readonly string[], closed: string, shown: string): string {
  const left = ids.filter((id) => id !== closed);
  if (shown !== closed && left.includes(shown)) return shown;
  if (left.length === 0) return "";
  const at = ids.indexOf(closed);
  return left[Math.min(Math.max(at, 0), left.length - 1)];
}

/** A strip entry's short name: the last part of a folder (the whole path for the root), or the host. */
export function stripLabel(title: string): string {
  const trimmed = title.replace(/[/\\]+$/, "");
  const last = trimmed.split(/[/\\]/).pop() ?? "";
  return last || title;
}
