// Widths of the Size, Perms and Modified columns, shared by every listing of
// the page and remembered in local storage. Name takes the rest.

export interface ColumnWidths {
  size: number;
  perm: number;
  date: number;
}

export type ResizableColumn = keyof ColumnWidths;

export const DEFAULT_WIDTHS: Readonly<ColumnWidths> = { size: 78, perm: 92, date: 155 };
export const MIN_WIDTH = 48;
export const MAX_WIDTH = 420;

export function clampWidth(px: number): number {
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, Math.round(px)));
}

/** Width while dragging a handle: start width plus the pointer's movement, clamped. */
export function draggedWidth(startWidth: number, dx: number): number {
  return clampWidth(startWidth + dx);
}

/**
 * The stored record, used only when all three members are non-zero numbers;
 * anything else gives the defaults. Stored values are clamped as well, so a
 * hand-edited width cannot push the Name column out of the pane.
 */
export function parseColumnWidths(text: string | null): ColumnWidths {
  if (!text) return { ...DEFAULT_WIDTHS };
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return { ...DEFAULT_WIDTHS };
  }
  if (typeof data !== "object" || data === null) return { ...DEFAULT_WIDTHS };
  const rec = data as Record<string, unknown>;
  const ok = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v !== 0;
  if (!ok(rec.size) || !ok(rec.perm) || !ok(rec.date)) return { ...DEFAULT_WIDTHS };
  return { size: clampWidth(rec.size), perm: clampWidth(rec.perm), date: clampWidth(rec.date) };
}
