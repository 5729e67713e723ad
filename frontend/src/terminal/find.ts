// Search in a terminal's scroll-back, without the DOM: the lines are read from the
// widget's buffer, the match is selected and scrolled to by the view.

export interface Hit {
  row: number;
  col: number;
}

/**
 * The next match of `query` (ignoring case) from `from` on: upwards (older
 * lines first, as one searches a scroll-back) or downwards, wrapping around.
 * `from` is the last hit, or null to start at the newest line (upwards) or the
 * oldest (downwards).
 */
export function findInLines(lineAt: (row: number) => string, rows: number, query: string, from: Hit | null, up: boolean): Hit | null {
  if (!query || rows <= 0) return null;
  const q = query.toLowerCase();
  const cols = (row: number) => {
    const text = lineAt(row).toLowerCase();
    const out: number[] = [];
    for (let i = text.indexOf(q); i >= 0; i = text.indexOf(q, i + 1)) out.push(i);
    return out;
  };
  // The rest of the starting row first, then the other rows in turn, then the starting row's other part.
  const start = from ? from.row : up ? rows - 1 : 0;
  for (let k = 0; k <= rows; k++) {
    const row = (((up ? start - k : start + k) % rows) + rows) % rows;
    let hits = cols(row);
    if (from && row === from.row) {
      if (k === 0) hits = hits.filter((c) => (up ? c < from.col : c > from.col));
      else hits = hits.filter((c) => (up ? c >= from.col : c <= from.col));
    }
    if (hits.length) return { row, col: up ? hits[hits.length - 1] : hits[0] };
  }
  return null;
}
