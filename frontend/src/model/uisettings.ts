// The page's small settings record, stored whole by the backend (uiscale.json).

export interface UiSettings {
  /** Terminal font size in px. */
  term: number;
  /** Listing font size in px. */
  file: number;
  /** Seconds after which alerts close by themselves; 0 keeps them until OK. */
  dialogHide: number;
  hideHidden: boolean;
  thumbsGlobal: boolean;
  sidebar: boolean;
}

export const DEFAULT_UI: Readonly<UiSettings> = {
  term: 13,
  file: 12,
  dialogHide: 0,
  hideHidden: false,
  thumbsGlobal: false,
  sidebar: true,
};

export const FILE_FONT_MIN = 10;
export const FILE_FONT_MAX = 22;

const RANGES = {
  term: [8, 30],
  file: [FILE_FONT_MIN, FILE_FONT_MAX],
  dialogHide: [0, 60],
} as const;

const FLAGS = ["hideHidden", "thumbsGlobal", "sidebar"] as const;

/**
 * Reads the stored record. Every key is taken on its own: a value of the
 * wrong type or out of range keeps that key's default, the others still
 * apply. Unreadable text gives the defaults.
 */
export function parseUiSettings(text: string | null | undefined): UiSettings {
  const out: UiSettings = { ...DEFAULT_UI };
  if (!text) return out;
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return out;
  }
  if (typeof data !== "object" || data === null || Array.isArray(data)) return out;
  const rec = data as Record<string, unknown>;
  for (const [key, [lo, hi]] of Object.entries(RANGES) as [keyof typeof RANGES, readonly [number, number]][]) {
    const v = rec[key];
    if (typeof v === "number" && Number.isFinite(v) && v >= lo && v <= hi) out[key] = v;
  }
  for (const key of FLAGS) {
    const v = rec[key];
    if (typeof v === "boolean") out[key] = v;
  }
  return out;
}

/** All six keys, as written after every change. */
export function serializeUiSettings(s: UiSettings): string {
  const { term, file, dialogHide, hideHidden, thumbsGlobal, sidebar } = s;
  return JSON.stringify({ term, file, dialogHide, hideHidden, thumbsGlobal, sidebar });
}

/** The listing font moved by `delta` (0 resets to the default), kept within its range. */
export function stepFileFont(current: number, delta: number): number {
  if (delta === 0) return DEFAULT_UI.file;
  return Math.min(FILE_FONT_MAX, Math.max(FILE_FONT_MIN, current + delta));
}

/** The terminal font moved by `delta` (0 resets to the default), kept within 8 to 30. */
export function stepTermFont(current: number, delta: number): number {
  if (delta === 0) return DEFAULT_UI.term;
  const [lo, hi] = RANGES.term;
  return Math.min(hi, Math.max(lo, current + delta));
}
