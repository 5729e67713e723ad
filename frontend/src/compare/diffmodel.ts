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

/** Ranges [from, to) of characters of one line. */
export type Spans = [number, number][];

const TOKEN = /[\p{L}\p{N}_]+|\s+|[^\p{L}\p{N}_\s]/gu;
/** Above this many token pairs the middle of a pair is marked whole: the table is quadratic. */
const INLINE_BUDGET = 250_000;

/**
 * The changed characters of a changed line pair, by words: the tokens (words,
 * runs of white space, single marks) that are not part of the longest common
 * run of tokens of the two lines, as character ranges in each line.
 */
export function inlineChanges(a: string, b: string): { left: Spans; right: Spans } {
  if (a === b) return { left: [], right: [] };
  const ta = a.match(TOKEN) ?? [];
  const tb = b.match(TOKEN) ?? [];
  let pre = 0;
  while (pre < ta.length && pre < tb.length && ta[pre] === tb[pre]) pre++;
  let suf = 0;
  while (suf < ta.length - pre && suf < tb.length - pre && ta[ta.length - 1 - suf] === tb[tb.length - 1 - suf]) suf++;
  const n = ta.length - pre - suf;
  const m = tb.length - pre - suf;
  const keepA = new Uint8Array(ta.length).fill(1);
  const keepB = new Uint8Array(tb.length).fill(1);
  for (let i = 0; i < n; i++) keepA[pre + i] = 0;
  for (let j = 0; j < m; j++) keepB[pre + j] = 0;
  if (n > 0 && m > 0 && n * m <= INLINE_BUDGET) {
    // Longest common subsequence of the middle tokens, walked back from the end.
    const w = m + 1;
    const len = new Int32Array((n + 1) * w);
    for (let i = n - 1; i >= 0; i--)
      for (let j = m - 1; j >= 0; j--)
        len[i * w + j] = ta[pre + i] === tb[pre + j] ? len[(i + 1) * w + j + 1] + 1 : Math.max(len[(i + 1) * w + j], len[i * w + j + 1]);
    for (let i = 0, j = 0; i < n && j < m; ) {
      if (ta[pre + i] === tb[pre + j]) {
        keepA[pre + i++] = 1;
        keepB[pre + j++] = 1;
      } else if (len[(i + 1) * w + j] >= len[i * w + j + 1]) i++;
      else j++;
    }
  }
  return { left: spansOf(ta, keepA), right: spansOf(tb, keepB) };
}

function spansOf(tokens: readonly string[], keep: Uint8Array): Spans {
  const out: Spans = [];
  let at = 0;
  tokens.forEach((t, k) => {
    if (!keep[k]) {
      const last = out[out.length - 1];
      if (last && last[1] === at) last[1] = at + t.length;
      else out.push([at, at + t.length]);
    }
    at += t.length;
  });
  return out;
}

/** The width of the longest line in characters, a tab counted as eight. */
export function longestLine(lines: readonly string[]): number {
  let max = 0;
  for (const l of lines) {
    if (l.length <= max) continue;
    let w = l.length;
    for (let i = l.indexOf("\t"); i >= 0; i = l.indexOf("\t", i + 1)) w += 7;
    if (w > max) max = w;
  }
  return max;
}

/** What the two files differ in besides their lines: the line-break style and the final line break. */
export function fileNotes(d: { leftEol?: string; rightEol?: string; leftFinalNL?: boolean; rightFinalNL?: boolean }): { eol: [string, string] | null; finalNL: [boolean, boolean] | null } {
  const name = (e?: string) => (e === "\r\n" ? "CRLF" : "LF");
  const eol = d.leftEol && d.rightEol && d.leftEol !== d.rightEol ? ([name(d.leftEol), name(d.rightEol)] as [string, string]) : null;
  const finalNL = !!d.leftFinalNL !== !!d.rightFinalNL ? ([!!d.leftFinalNL, !!d.rightFinalNL] as [boolean, boolean]) : null;
  return { eol, finalNL };
}

/** What the diff may ignore: each a toggle that runs the diff again. */
export interface DiffOptions {
  /** Runs of white space count as one space, and white space at the ends not at all. */
  whitespace: boolean;
  case: boolean;
}

export const OPTIONS_KEY = "orlith.diffoptions";

export function parseOptions(stored: string | null): DiffOptions {
  try {
    const o = JSON.parse(stored ?? "{}") as Partial<DiffOptions>;
    return { whitespace: o.whitespace === true, case: o.case === true };
  } catch {
    return { whitespace: false, case: false };
  }
}

/** The form of a line the diff compares under the options. */
export function comparable(line: string, o: DiffOptions): string {
  let s = o.whitespace ? line.replace(/\s+/g, " ").trim() : line;
  if (o.case) s = s.toLowerCase();
  return s;
}

/**
 * Rows computed over the comparable forms carry those forms; the page shows the
 * lines themselves. Rows of lines that differ only in what is ignored are "same"
 * rows holding both lines as they are.
 */
export function withOriginalLines(rows: readonly Row[], L: readonly string[], R: readonly string[]): Row[] {
  const out = new Array<Row>(rows.length);
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i];
    out[i] = { ...r, left: r.lNum > 0 ? L[r.lNum - 1] : "", right: r.rNum > 0 ? R[r.rNum - 1] : "" };
  }
  return out;
}
