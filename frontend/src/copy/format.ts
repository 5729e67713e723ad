// Byte counts and durations as every progress display of the page shows
// them. No DOM.

const UNITS: ReadonlyArray<[number, string, number]> = [
  [1e9, "GB", 1],
  [1e6, "MB", 0],
  [1e3, "KB", 0],
];

/**
 * Decimal units: "2.5 GB", "2 MB", "999 B". A value that rounds up to a
 * thousand of its unit is shown in the next one ("1 MB", not "1000 KB").
 * Anything that is not a finite number counts as 0.
 */
export function formatBytes(n: unknown): string {
  const v = typeof n === "number" && Number.isFinite(n) ? n : 0;
  for (let i = 0; i < UNITS.length; i++) {
    const [size, unit, digits] = UNITS[i];
    if (Math.abs(v) < size) continue;
    const text = (v / size).toFixed(digits);
    if (i > 0 && Math.abs(Number(text)) >= 1000) {
      const [upSize, upUnit, upDigits] = UNITS[i - 1];
      return `${(v / upSize).toFixed(upDigits)} ${upUnit}`;
    }
    return `${text} ${unit}`;
  }
  const bytes = Math.round(v);
  if (Math.abs(bytes) >= 1000) return formatBytes(bytes);
  return `${bytes} B`;
}

/** Remaining time: "1h 2m", "1m 1s", "59s"; "–" when unknown (negative or not finite). */
export function formatEta(seconds: unknown): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return "–";
  const s = Math.round(seconds);
  if (s >= 3600) return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
  if (s >= 60) return `${Math.floor(s / 60)}m ${s % 60}s`;
  return `${s}s`;
}
