// Arithmetic of the virtual list: which rows are in view, where a row must
// scroll to, how tiles fill a row, and where the keys move the cursor. No DOM;
// the view measures and hands the numbers in.

export interface Range {
  /** First index to draw. */
  first: number;
  /** One past the last index to draw. */
  end: number;
}

/**
 * Lines (rows, or rows of tiles) that intersect the viewport, widened by
 * `overscan` lines on each side so that a fast wheel turn does not show gaps.
 */
export function visibleLines(scrollTop: number, viewport: number, lineHeight: number, lines: number, overscan = 4): Range {
  if (lines <= 0 || lineHeight <= 0 || viewport <= 0) return { first: 0, end: 0 };
  const top = Math.max(0, scrollTop);
  const first = Math.max(0, Math.floor(top / lineHeight) - overscan);
  const end = Math.min(lines, Math.ceil((top + viewport) / lineHeight) + overscan);
  return { first, end: Math.max(first, end) };
}

/** The scroll position that brings line `line` into view by the smallest distance. */
export function scrollToShow(line: number, lineHeight: number, scrollTop: number, viewport: number): number {
  const top = line * lineHeight;
  if (top < scrollTop) return top;
  if (top + lineHeight > scrollTop + viewport) return Math.max(0, top + lineHeight - viewport);
  return scrollTop;
}

export interface TileLayout {
  columns: number;
  tileWidth: number;
  tileHeight: number;
  gap: number;
}

/**
 * Tiles are at least ten times the listing font wide and fill the pane's
 * width; the picture area is 0.72 tile widths high, with two lines of name
 * below it.
 */
export function tileLayout(width: number, fontPx: number, gap = 6): TileLayout {
  const min = fontPx * 10;
  // A gap on either side of the grid as well as between tiles.
  const inner = Math.max(min, width - 2 * gap);
  const columns = Math.max(1, Math.floor((inner + gap) / (min + gap)));
  const tileWidth = Math.floor((inner - gap * (columns - 1)) / columns);
  const nameLines = Math.ceil(fontPx * 1.3) * 2;
  return { columns, tileWidth, tileHeight: Math.round(tileWidth * 0.72) + nameLines + 10, gap };
}

/** Height of one list row for a listing font size; rows with thumbnails are 44 px. */
export function rowHeight(fontPx: number, thumbs: boolean): number {
  return thumbs ? 44 : Math.round(fontPx * 1.75) + 1;
}

export type MoveKey = "ArrowUp" | "ArrowDown" | "ArrowLeft" | "ArrowRight" | "Home" | "End" | "PageUp" | "PageDown";

/**
 * Where a cursor key moves the current row. Without a current row (−1)
 * forward keys go to the first row and backward keys to the last. `step` is
 * the number of tiles per row in tiles form (1 in a list), where ← and →
 * move by one; in a list they do nothing (−2 means "not handled").
 */
export function moveTarget(key: MoveKey, current: number, count: number, pageLines: number, step: number, tiles: boolean): number {
  if (count <= 0) return -2;
  const last = count - 1;
  const clamp = (i: number) => Math.min(last, Math.max(0, i));
  const page = Math.max(1, pageLines) * Math.max(1, step);
  switch (key) {
    case "Home":
      return 0;
    case "End":
      return last;
    case "ArrowLeft":
    case "ArrowRight":
      if (!tiles) return -2;
      if (current < 0) return key === "ArrowRight" ? 0 : last;
      return clamp(current + (key === "ArrowRight" ? 1 : -1));
    case "ArrowDown":
    case "PageDown":
      if (current < 0) return 0;
      return clamp(current + (key === "ArrowDown" ? Math.max(1, step) : page));
    case "ArrowUp":
    case "PageUp":
      if (current < 0) return last;
      return clamp(current - (key === "ArrowUp" ? Math.max(1, step) : page));
  }
}
