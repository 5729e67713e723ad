// Folder compare without the DOM: the rows the aligned tree shows under a filter
// and with some folders open, and the two file paths of a row.

/** One compared entry as the backend sends it (the fields read here). */
export interface CmpEntry {
  rel: string;
  name: string;
  dir: string;
  isDir: boolean;
  status: string;
  leftSize: number;
  rightSize: number;
  leftTime: number;
  rightTime: number;
  newer: string;
  leftRel: string;
  rightRel: string;
  leftName: string;
  rightName: string;
  /** "file", "dir" or "link" on each side ("" where absent); a pair of two kinds is a type mismatch. */
  leftType?: string;
  rightType?: string;
  typeMismatch?: boolean;
}

/** A folder's summary as the backend sends it (the fields read here). */
export interface CmpFolder {
  rel: string;
  diffCount: number;
}

export type CmpFilter = "diff" | "all" | "leftOnly" | "rightOnly";

export const FIRST_LIMIT = 200000;

function passes(e: CmpEntry, filter: CmpFilter): boolean {
  if (e.isDir || filter === "all") return true;
  if (filter === "diff") return e.status !== "same";
  return e.status === filter;
}

/**
 * The rows in tree order: folders always pass (so differing files below an
 * identical folder stay reachable), and an open folder is followed by its own
 * rows.
 */
export function treeRows(entries: readonly CmpEntry[], filter: CmpFilter, expanded: ReadonlySet<string>): CmpEntry[] {
  const byDir = new Map<string, CmpEntry[]>();
  for (const e of entries) {
    let group = byDir.get(e.dir);
    if (!group) byDir.set(e.dir, (group = []));
    group.push(e);
  }
  const out: CmpEntry[] = [];
  const walk = (dir: string, seen: Set<string>) => {
    if (seen.has(dir)) return; // a malformed answer must not loop
    seen.add(dir);
    for (const e of byDir.get(dir) ?? []) {
      if (!passes(e, filter)) continue;
      out.push(e);
      if (e.isDir && expanded.has(e.rel)) walk(e.rel, seen);
    }
  };
  walk("", new Set());
  return out;
}

/** Indent of a row in pixels: 6 plus 12 per level. */
export function indentOf(rel: string): number {
  return 6 + 12 * (rel.split("/").length - 1);
}

/** The full path of a row's file on one side, from the compared root and the side's rel. */
export function sidePath(root: string, rel: string): string {
  const sep = root.includes("\\") ? "\\" : "/";
  let base = root;
  while (base.length > 1 && (base.endsWith("/") || base.endsWith("\\"))) base = base.slice(0, -1);
  if (base === sep) base = "";
  return base + sep + rel.split("/").join(sep);
}

/** Year-month-day hours:minutes in local time; "" for 0. */
export function formatCmpTime(seconds: number): string {
  if (!seconds) return "";
  const d = new Date(seconds * 1000);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** The CSS class of a status: "cmp" and the status with a capital first letter. */
export function statusClass(status: string): string {
  return "cmp" + status.charAt(0).toUpperCase() + status.slice(1);
}

/** Every folder rel of the result (for "Expand all"), with the root. */
export function allFolders(entries: readonly CmpEntry[]): Set<string> {
  const out = new Set<string>([""]);
  for (const e of entries) if (e.isDir) out.add(e.rel);
  return out;
}

/** A selected entry of a pane, as far as the choice of a file pair needs it. */
export interface Picked {
  path: string;
  isDir: boolean;
}

/**
 * The two files "⚖" compares instead of the two folders: one file selected in
 * each pane (left against right), or two files selected in one pane while the
 * other has none. Anything else (folders, more files) is null: the folders are
 * compared.
 */
export function filePairOf(left: readonly Picked[], right: readonly Picked[]): { left: string; right: string; sides: "both" | "left" | "right" } | null {
  const files = (list: readonly Picked[]) => (list.every((p) => !p.isDir) ? list : null);
  const l = files(left);
  const r = files(right);
  if (!l || !r) return null;
  if (l.length === 1 && r.length === 1) return { left: l[0].path, right: r[0].path, sides: "both" };
  if (l.length === 2 && r.length === 0) return { left: l[0].path, right: l[1].path, sides: "left" };
  if (r.length === 2 && l.length === 0) return { left: r[0].path, right: r[1].path, sides: "right" };
  return null;
}

/** Differing entries below each folder, for the folders that hold any. */
export function diffCounts(folders: readonly CmpFolder[] | null | undefined): Map<string, number> {
  const out = new Map<string, number>();
  for (const f of folders ?? []) if (f.diffCount > 0) out.set(f.rel, f.diffCount);
  return out;
}

/** The row index after moving the selection by `step` rows (from nothing: the first or the last row). */
export function moveSelection(rows: readonly CmpEntry[], sel: string, step: number): number {
  if (rows.length === 0) return -1;
  const at = rows.findIndex((e) => e.rel === sel);
  if (at < 0) return step > 0 ? 0 : rows.length - 1;
  return Math.max(0, Math.min(rows.length - 1, at + step));
}

/** The icon of what one side holds. */
export function typeIcon(type: string | undefined, isDir: boolean): string {
  if (type === "link") return "🔗";
  if (type === "dir" || (!type && isDir)) return "📁";
  return "📄";
}
