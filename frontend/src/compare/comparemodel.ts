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
