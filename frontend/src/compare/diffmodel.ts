// The diff tab's logic without the DOM: which rows show under a filter, blocks of
// differing rows, navigation, carrying a block across, the undo snapshots and
// the text a row copies.

/** One display row as the backend sends it (the fields read here). */
export interface Row {
  kind: string;
  lNum: number;
  rNum: number;
  left: string;
  right: string;
}

export type DiffFilter = "all" | "diff" | "ctx";

export const FILTER_KEY = "orlith.difffilter";
export const CONTEXT_ROWS = 3;

export function parseFilter(stored: string | null): DiffFilter {
  return stored === "diff" || stored === "ctx" ? stored : "all";
}

/** A shown row, a run of hidden rows, or the note that nothing differs. */
export type Shown = { row: number } | { skipped: number; from: number } | { identical: true };

export function visibleRows(rows: readonly Row[], filter: DiffFilter): Shown[] {
  if (filter === "all") return rows.map((_, i) => ({ row: i }));
  const show = new Array<boolean>(rows.length).fill(false);
  let any = false;
  for (let i = 0; i < rows.length; i++) {
    if (rows[i].kind === "same") continue;
    any = true;
    const reach = filter === "ctx" ? CONTEXT_ROWS : 0;
    for (let j = Math.max(0, i - reach); j <= Math.min(rows.length - 1, i + reach); j++) show[j] = true;
  }
  if (!any) return [{ identical: true }];
  const out: Shown[] = [];
  for (let i = 0; i < rows.length; ) {
    if (show[i]) {
      out.push({ row: i++ });
      continue;
    }
    const from = i;
    while (i < rows.length && !show[i]) i++;
    out.push({ skipped: i - from, from });
  }
  return out;
}

/** The block (first and last row) of a differing row; null for a "same" row. */
export function blockOf(rows: readonly Row[], i: number): [number, number] | null {
  if (i < 0 || i >= rows.length || rows[i].kind === "same") return null;
  let a = i;
  let b = i;
  while (a > 0 && rows[a - 1].kind !== "same") a--;
  while (b < rows.length - 1 && rows[b + 1].kind !== "same") b++;
  return [a, b];
}

/**
 * The first row of the next (+1) or previous (−1) block, wrapping at both
 * ends; −1 when no row differs. `cur` is a row of the current block or −1.
 */
export function navigate(rows: readonly Row[], cur: number, step: 1 | -1): number {
  const n = rows.length;
  if (!rows.some((r) => r.kind !== "same")) return -1;
  const blk = blockOf(rows, cur);
  let i = blk ? (step > 0 ? blk[1] : blk[0]) : step > 0 ? -1 : n;
  for (let k = 0; k <= n; k++) {
    i = (((i + step) % n) + n) % n;
    if (rows[i].kind !== "same") return blockOf(rows, i)![0];
  }
  return -1;
}

export type Direction = "toRight" | "toLeft";

/**
 * The two sides after carrying the block [a, b] across: the receiving side
 * loses the block's own lines and gets the other side's lines in their place.
 */
export function copyBlock(rows: readonly Row[], L: readonly string[], R: readonly string[], a: number, b: number, dir: Direction): { L: string[]; R: string[] } {
  const toRight = dir === "toRight";
  const numKey = toRight ? "rNum" : "lNum";
  let pos = 0;
  for (let i = 0; i < a; i++) if (rows[i][numKey] > 0) pos++;
  const incoming: string[] = [];
  let replaced = 0;
  for (let i = a; i <= b; i++) {
    const r = rows[i];
    if (toRight ? r.lNum > 0 : r.rNum > 0) incoming.push(toRight ? r.left : r.right);
    if (r[numKey] > 0) replaced++;
  }
  // Built by concat, not by splice(pos, n, ...incoming): spreading a block of a
  // few hundred thousand lines into a call overflows the engine's stack.
  const side = toRight ? R : L;
  const target = side.slice(0, pos).concat(incoming, side.slice(pos + replaced));
  return toRight ? { L: L.slice(), R: target } : { L: target, R: R.slice() };
}

/** The first differing row at or after `from` (−1 when none). */
export function firstDiffFrom(rows: readonly Row[], from: number): number {
  for (let i = Math.max(0, from); i < rows.length; i++) if (rows[i].kind !== "same") return i;
  return -1;
}

/** The lines of one side that a row copies: its block's, or the row's own when it is "same". */
export function copyText(rows: readonly Row[], i: number, side: "left" | "right"): string {
  const blk = blockOf(rows, i) ?? [i, i];
  const out: string[] = [];
  for (let k = blk[0]; k <= blk[1]; k++) {
    const r = rows[k];
    if (side === "left" ? r.lNum > 0 : r.rNum > 0) out.push(side === "left" ? r.left : r.right);
  }
  return out.join("\n");
}

export interface Snapshot {
  L: string[];
  R: string[];
  dirtyL: boolean;
  dirtyR: boolean;
}

/**
 * After a side was saved, the file on disk holds `saved`. An older snapshot's
 * flag still speaks of the file as it was before, so an undo back to it could
 * bring back unsaved lines marked clean and hide Save: each snapshot's flag
 * for that side now tells whether its lines differ from what was saved.
 */
export function markSavedSide(stack: Snapshot[], side: "L" | "R", saved: readonly string[]): void {
  const same = (a: readonly string[]) => a.length === saved.length && a.every((l, i) => l === saved[i]);
  for (const s of stack) {
    if (side === "L") s.dirtyL = !same(s.L);
    else s.dirtyR = !same(s.R);
  }
}

/** The left and right lines of a diff result, as loaded. */
export function sidesOf(rows: readonly Row[]): { L: string[]; R: string[] } {
  const L: string[] = [];
  const R: string[] = [];
  for (const r of rows) {
    if (r.lNum > 0) L.push(r.left);
    if (r.rNum > 0) R.push(r.right);
  }
  return { L, R };
}
