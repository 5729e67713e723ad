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
