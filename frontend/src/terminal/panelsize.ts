// The terminal panel's height, dragged by its top edge and kept between runs.

export const HEIGHT_KEY = "orlith.termheight";
export const MIN_HEIGHT = 150;
/** The panes keep at least this share of the window. */
const MAX_SHARE = 0.85;

/** A height within what the window allows. */
export function clampHeight(px: number, windowHeight: number): number {
  const max = Math.max(MIN_HEIGHT, Math.floor(windowHeight * MAX_SHARE));
  return Math.round(Math.min(max, Math.max(MIN_HEIGHT, px)));
}

/** The stored height, or null for the default (a share of the window). */
export function parseHeight(stored: string | null): number | null {
  const n = Number(stored);
  return stored && Number.isFinite(n) && n >= MIN_HEIGHT ? n : null;
}
