// Which rows' thumbnails are asked for next. The rows on screen come first, then
// the rows below them in listing order, then those above: after a scroll the
// user sees pictures where they look, not where the folder begins. No DOM.

export interface RowRange {
  /** First row index in view. */
  first: number;
  /** One past the last row index in view. */
  end: number;
}

/**
 * Up to `size` of the `pending` row indices (sorted ascending): those within
 * `view` first, then those after it, then those before it, each in listing order.
 */
export function nextThumbBatch(pending: readonly number[], view: RowRange, size: number): number[] {
  const inView = pending.filter((i) => i >= view.first && i < view.end);
  const below = pending.filter((i) => i >= view.end);
  const above = pending.filter((i) => i < view.first);
  return [...inView, ...below, ...above].slice(0, size);
}
