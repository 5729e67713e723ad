// The viewer's bookkeeping without the DOM: the files it steps through, the
// request counter that drops stale answers, and the small cache of previews.

/** Up to `limit` entries by key; adding one more drops the oldest. */
export class PreviewCache<T> {
  private readonly items = new Map<string, T>();

  constructor(private readonly limit = 6) {}

  get(key: string): T | undefined {
    return this.items.get(key);
  }

  set(key: string, value: T): void {
    this.items.delete(key);
    this.items.set(key, value);
    while (this.items.size > this.limit) this.items.delete(this.items.keys().next().value as string);
  }

  clear(): void {
    this.items.clear();
  }

  get size(): number {
    return this.items.size;
  }
}

/** Where a step lands: the new index, or null when it would leave the list. */
export function stepIndex(idx: number, step: number, count: number): number | null {
  const next = idx + step;
  return next >= 0 && next < count ? next : null;
}

/** "3 / 10 · 1.2 M": the position and the size of the shown file. */
export function positionText(idx: number, count: number, size: string): string {
  return `${idx + 1} / ${count} · ${size}`;
}

/** How the shown picture is drawn: scale (0 = fitted into the window), turn and shift. */
export interface View {
  zoom: number;
  turn: 0 | 90 | 180 | 270;
  x: number;
  y: number;
}

export const FITTED: View = { zoom: 0, turn: 0, x: 0, y: 0 };

const ZOOM_STEP = 1.25;
const ZOOM_MIN = 0.05;
const ZOOM_MAX = 32;

/**
 * The view after a zoom by `factor` (> 1 in, < 1 out) from `fitScale`, the scale
 * the fitted picture is drawn at; back at or below that scale, it fits again.
 */
export function zoomBy(view: View, factor: number, fitScale: number): View {
  const from = view.zoom || fitScale;
  const zoom = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, from * factor));
  if (zoom <= fitScale && factor < 1) return { ...view, zoom: 0, x: 0, y: 0 };
  return { ...view, zoom };
}

export const zoomIn = (v: View, fit: number) => zoomBy(v, ZOOM_STEP, fit);
export const zoomOut = (v: View, fit: number) => zoomBy(v, 1 / ZOOM_STEP, fit);

/** A quarter turn clockwise. */
export function rotate(view: View): View {
  return { ...view, turn: ((view.turn + 90) % 360) as View["turn"] };
}

/** The CSS transform of the picture for `view`. */
export function transformOf(view: View, fitScale: number): string {
  const scale = view.zoom || fitScale;
  return `translate(${view.x}px, ${view.y}px) rotate(${view.turn}deg) scale(${scale})`;
}
