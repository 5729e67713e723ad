// The diff tab: two files side by side, blocks carried across with undo, and
// either side saved without losing a change made on disk meanwhile.

import { CopyToClipboard, DiffLines, FileDiff, FileDiffRemote, SaveDiffSide, type FileDiffResult } from "../bridge/api.gen";
import { translate } from "../i18n";
import { newPaneState, newTabId, type TabState } from "../model/state";
import { baseName } from "../panes/paths";
import { askConfirm, showAlert } from "../ui/dialogs";
import { el, storageGet, storageSet } from "../ui/dom";
import { showMenu, type MenuItem } from "../ui/menu";
import { errorText, reportError, reportOk, setStatus } from "../ui/status";
import {
  blockOf,
  comparable,
  copyBlock,
  copyText,
  fileNotes,
  inlineChanges,
  longestLine,
  OPTIONS_KEY,
  parseOptions,
  withOriginalLines,
  type DiffOptions,
  type Spans,
  FILTER_KEY,
  firstDiffFrom,
  markSavedSide,
  navigate,
  parseFilter,
  sidesOf,
  visibleRows,
  type DiffFilter,
  type Direction,
  type Row,
  type Shown,
  type Snapshot,
} from "./diffmodel";
import { diffKey, type DiffKey } from "./diffkeys";
import { tabHost } from "./slot";

interface SideMeta {
  eol: string;
  finalNL: boolean;
  mod: number;
}

interface DiffState {
  left: string;
  right: string;
  /** The right file is on the server of this connection ("" when local); that side is not written. */
  connID: string;
  diff: FileDiffResult | null;
  L: string[];
  R: string[];
  meta: { L: SideMeta; R: SideMeta };
  dirtyL: boolean;
  dirtyR: boolean;
  undo: Snapshot[];
  diffIdx: number;
  diffFilter: DiffFilter;
  summary: HTMLElement;
  body: HTMLElement;
  scroller: HTMLElement;
  saveBtn: HTMLButtonElement;
  filterBtns: Map<DiffFilter, HTMLButtonElement>;
  /** The lines of the table under the filter, and where each row stands among them (−1: filtered out). */
  shown: Shown[];
  at: Int32Array;
  /** The lines that exist as elements; null when the table must be drawn anew. */
  drawn: { first: number; end: number } | null;
  lineHeight: number;
  /** The hovered block, kept for lines drawn while it is hovered. */
  hot: [number, number] | null;
  options: DiffOptions;
  /** Hides the notes on line endings and the final line break. */
  ignoreEol: boolean;
  table: HTMLTableElement;
  /** The two files' paths, encodings and what they differ in besides their lines. */
  head: HTMLElement;
}

const states = new WeakMap<TabState, DiffState>();

/** What "Merge…" does; filled by the merge dialog. */
export const diffMerge: { open?: (mine: string, theirs: string) => void } = {};

function rowsOf(st: DiffState): Row[] {
  return (st.diff?.rows ?? []) as Row[];
}

function translateDiffError(err: unknown): string {
  const text = errorText(err);
  return text.startsWith("diff.err.") ? translate(text) : text;
}

function tabName(st: DiffState): string {
  return (st.dirtyL || st.dirtyR ? "● " : "") + "≠ " + baseName(st.left);
}

function updateName(tab: TabState, st: DiffState): void {
  tab.session.name = tabName(st);
  st.saveBtn.hidden = !(st.dirtyL || st.dirtyR);
  tabHost.redraw?.();
}

// ---- drawing ----

function numCell(n: number, cls: string): HTMLTableCellElement {
  const td = el("td", "num " + cls, n > 0 ? String(n) : "");
  return td;
}

function textCell(present: boolean, text: string, cls: string, spans: Spans | null = null): HTMLTableCellElement {
  const td = el("td", "txt " + cls);
  if (!present) td.classList.add("none");
  else if (!spans || spans.length === 0) td.textContent = text;
  else {
    // The changed words of a changed pair, marked; the text stays text.
    let at = 0;
    for (const [a, b] of spans) {
      if (a > at) td.append(text.slice(at, a));
      td.append(el("span", "chg", text.slice(a, b)));
      at = b;
    }
    if (at < text.length) td.append(text.slice(at));
  }
  return td;
}

/** Lines drawn beyond each edge of the viewport. */
const OVERSCAN = 40;
/** Lines drawn while the table is out of view (no height to go by). */
const UNSEEN_LINES = 120;

/** The table's lines under the filter; drawn are only those in and near the viewport. */
function draw(st: DiffState): void {
  const rows = rowsOf(st);
  const d = st.diff;
  st.summary.textContent = translate("diff.summary", { changes: d?.changes ?? 0, left: d?.leftOnly ?? 0, right: d?.rightOnly ?? 0 });
  for (const [f, b] of st.filterBtns) b.classList.toggle("on", f === st.diffFilter);
  st.shown = visibleRows(rows, st.diffFilter);
  st.at = new Int32Array(rows.length).fill(-1);
  st.shown.forEach((line, k) => {
    if ("row" in line) st.at[line.row] = k;
  });
  st.hot = null;
  st.drawn = null;
  // Long lines are never cut: the table grows and scrolls sideways, both sides together.
  const widest = Math.min(200_000, Math.max(longestLine(st.L), longestLine(st.R)));
  st.table.style.minWidth = `calc(${2 * (widest + 2)}ch + 12ch + 16px)`;
  drawHead(st);
  drawWindow(st);
}

function drawHead(st: DiffState): void {
  const d = st.diff;
  const side = (path: string, enc: string | undefined) => {
    const span = el("span", "path", path);
    span.title = path;
    return enc && enc !== "utf-8" ? [span, el("span", "enc", ` (${enc})`)] : [span];
  };
  const notes: string[] = [];
  if (d && !st.ignoreEol) {
    const n = fileNotes(d);
    if (n.eol) notes.push(translate("diff.eolNote", { left: n.eol[0], right: n.eol[1] }));
    if (n.finalNL) notes.push(translate("diff.finalNLNote"));
  }
  st.head.replaceChildren(
    ...side(st.left, d?.leftEncoding),
    el("span", "arrow", " ⇄ "),
    ...side(st.right, d?.rightEncoding),
    ...notes.map((t) => el("span", "note", t)),
  );
}

function skipLine(line: Shown): HTMLTableRowElement {
  const tr = el("tr", "skip");
  const td = el("td", "", "identical" in line ? translate("diff.identical") : translate("diff.skipped", { n: "skipped" in line ? line.skipped : 0 }));
  td.colSpan = 4;
  tr.append(td);
  return tr;
}

function rowLine(st: DiffState, rows: readonly Row[], i: number, cur: [number, number] | null): HTMLTableRowElement {
  const r = rows[i];
  const tr = el("tr", r.kind);
  tr.dataset.row = String(i);
  const within = (b: [number, number] | null) => !!b && i >= b[0] && i <= b[1];
  if (within(cur)) tr.classList.add("cur");
  if (within(st.hot)) tr.classList.add("hot");
  const ln = numCell(r.lNum, "l");
  const rn = numCell(r.rNum, "r");
  // The first row of a block carries the two copy buttons, shown while the block is hovered.
  if (r.kind !== "same" && (i === 0 || rows[i - 1].kind === "same")) {
    if (!st.connID) {
      const toRight = el("button", "cp toRight", "▶");
      toRight.title = translate("diff.toRight");
      toRight.dataset.dir = "toRight";
      ln.append(toRight);
    }
    const toLeft = el("button", "cp toLeft", "◀");
    toLeft.title = translate("diff.toLeft");
    toLeft.dataset.dir = "toLeft";
    rn.append(toLeft);
  }
  const inline = r.kind === "change" ? inlineChanges(r.left, r.right) : null;
  tr.append(ln, textCell(r.lNum > 0, r.left, "l", inline?.left), rn, textCell(r.rNum > 0, r.right, "r", inline?.right));
  return tr;
}

/** Stands in for the lines not drawn above or below, so the scroll bar tells the whole table. */
function padLine(lines: number, height: number): HTMLTableRowElement {
  const tr = el("tr", "pad");
  const td = el("td");
  td.colSpan = 4;
  td.style.height = `${lines * height}px`;
  td.style.padding = "0";
  tr.append(td);
  return tr;
}

/**
 * Draws the lines around the viewport when it has moved past those drawn. Every
 * line has the same height (one line of text, never wrapped); it is measured on
 * the lines drawn, so a changed font size is followed.
 */
function drawWindow(st: DiffState): void {
  const n = st.shown.length;
  const h = st.lineHeight;
  const viewport = st.scroller.clientHeight;
  const top = st.scroller.scrollTop;
  const vFirst = viewport > 0 ? Math.floor(top / h) : 0;
  const vEnd = viewport > 0 ? Math.min(n, Math.ceil((top + viewport) / h)) : Math.min(n, UNSEEN_LINES);
  if (st.drawn && vFirst >= st.drawn.first && vEnd <= st.drawn.end) return;
  const first = Math.max(0, vFirst - OVERSCAN);
  const end = Math.min(n, vEnd + OVERSCAN);
  const rows = rowsOf(st);
  const cur = blockOf(rows, st.diffIdx);
  const frag = document.createDocumentFragment();
  if (first > 0) frag.append(padLine(first, h));
  for (let k = first; k < end; k++) {
    const line = st.shown[k];
    frag.append("row" in line ? rowLine(st, rows, line.row, cur) : skipLine(line));
  }
  if (end < n) frag.append(padLine(n - end, h));
  st.body.replaceChildren(frag);
  st.drawn = { first, end };
  const probe = st.body.querySelector<HTMLElement>("tr:not(.pad)");
  const measured = probe?.offsetHeight ?? 0;
  if (measured > 0 && measured !== h) {
    st.lineHeight = measured;
    st.drawn = null;
    drawWindow(st);
  }
}

/** Marks the rows of the current block without building the table again. */
function markCurrent(st: DiffState): void {
  const cur = blockOf(rowsOf(st), st.diffIdx);
  for (const tr of st.body.querySelectorAll<HTMLElement>("tr[data-row]")) {
    const i = Number(tr.dataset.row);
    tr.classList.toggle("cur", !!cur && i >= cur[0] && i <= cur[1]);
  }
}

/** Scrolls the table so that row `i` is in view (centred or by the least distance) and draws it. */
function scrollToRow(st: DiffState, i: number, how: "center" | "nearest"): void {
  const k = st.at[i] ?? -1;
  if (k < 0) return;
  const h = st.lineHeight;
  const viewport = st.scroller.clientHeight;
  const y = k * h;
  if (how === "center") st.scroller.scrollTop = y - (viewport - h) / 2;
  else if (y < st.scroller.scrollTop) st.scroller.scrollTop = y;
  else if (y + h > st.scroller.scrollTop + viewport) st.scroller.scrollTop = y + h - viewport;
  drawWindow(st);
}

function hoverBlock(st: DiffState, i: number): void {
  const blk = blockOf(rowsOf(st), i);
  st.hot = blk;
  for (const tr of st.body.querySelectorAll<HTMLElement>("tr[data-row]")) {
    const k = Number(tr.dataset.row);
    tr.classList.toggle("hot", !!blk && k >= blk[0] && k <= blk[1]);
  }
}

// ---- actions ----

async function load(tab: TabState, st: DiffState): Promise<void> {
  if ((st.dirtyL || st.dirtyR) && !(await askConfirm(translate("diff.discard")))) return;
  let res: FileDiffResult;
  try {
    res = st.connID ? await FileDiffRemote(st.connID, st.left, st.right) : await FileDiff(st.left, st.right);
  } catch (err) {
    reportError(err);
    return;
  }
  if (res.error) {
    reportError(res.error);
    return;
  }
  st.diff = res;
  st.meta = {
    L: { eol: res.leftEol, finalNL: res.leftFinalNL, mod: res.leftMod },
    R: { eol: res.rightEol, finalNL: res.rightFinalNL, mod: res.rightMod },
  };
  ({ L: st.L, R: st.R } = sidesOf(rowsOf(st)));
  st.dirtyL = st.dirtyR = false;
  st.undo = [];
  st.diffIdx = -1;
  if (st.options.whitespace || st.options.case) {
    await recompute(tab, st, 0);
    return;
  }
  draw(st);
  updateName(tab, st);
}

function setCurrent(st: DiffState, i: number, scroll: "center" | "nearest" | null): void {
  st.diffIdx = i;
  markCurrent(st);
  if (scroll && i >= 0) scrollToRow(st, i, scroll);
}

function step(st: DiffState, dir: 1 | -1): void {
  const next = navigate(rowsOf(st), st.diffIdx, dir);
  if (next >= 0) setCurrent(st, next, "center");
}

/** The rows again from the current lines; the block at or after `from` becomes current. */
async function recompute(tab: TabState, st: DiffState, from: number): Promise<void> {
  try {
    const o = st.options;
    if (o.whitespace || o.case) {
      // Compared in the forms the options leave; shown as the lines are.
      const res = await DiffLines(st.L.map((l) => comparable(l, o)), st.R.map((l) => comparable(l, o)));
      res.rows = withOriginalLines(res.rows as Row[], st.L, st.R);
      st.diff = { ...(st.diff as FileDiffResult), ...res };
    } else {
      st.diff = { ...(st.diff as FileDiffResult), ...(await DiffLines(st.L, st.R)) };
    }
  } catch (err) {
    reportError(err);
    return;
  }
  st.diffIdx = -1;
  draw(st);
  const next = firstDiffFrom(rowsOf(st), from);
  if (next >= 0) setCurrent(st, blockOf(rowsOf(st), next)![0], "nearest");
  updateName(tab, st);
}

async function copy(tab: TabState, st: DiffState, dir: Direction): Promise<void> {
  if (dir === "toRight" && st.connID) return; // the server's copy is only read
  const blk = blockOf(rowsOf(st), st.diffIdx);
  if (!blk) {
    setStatus(translate("diff.noBlock"), "err");
    return;
  }
  st.undo.push({ L: st.L, R: st.R, dirtyL: st.dirtyL, dirtyR: st.dirtyR });
  ({ L: st.L, R: st.R } = copyBlock(rowsOf(st), st.L, st.R, blk[0], blk[1], dir));
  if (dir === "toRight") st.dirtyR = true;
  else st.dirtyL = true;
  await recompute(tab, st, blk[0]);
}

async function undo(tab: TabState, st: DiffState): Promise<void> {
  const snap = st.undo.pop();
  if (!snap) return;
  ({ L: st.L, R: st.R, dirtyL: st.dirtyL, dirtyR: st.dirtyR } = snap);
  await recompute(tab, st, Math.max(0, st.diffIdx));
}

async function save(tab: TabState, st: DiffState): Promise<void> {
  for (const side of ["L", "R"] as const) {
    const dirty = side === "L" ? st.dirtyL : st.dirtyR;
    if (!dirty) continue;
    const path = side === "L" ? st.left : st.right;
    if (!(await askConfirm(translate("diff.confirmSave", { path })))) continue;
    const lines = side === "L" ? st.L : st.R;
    const meta = st.meta[side];
    try {
      meta.mod = await SaveDiffSide(path, lines, meta.eol, meta.finalNL, meta.mod);
    } catch (err) {
      await showAlert(translateDiffError(err), "error");
      continue;
    }
    if (side === "L") st.dirtyL = false;
    else st.dirtyR = false;
    markSavedSide(st.undo, side, lines);
    reportOk(translate("diff.saved", { path }));
  }
  if (!st.dirtyL && !st.dirtyR) st.undo = [];
  updateName(tab, st);
}

async function copyRowText(st: DiffState, i: number, side: "left" | "right"): Promise<void> {
  try {
    await CopyToClipboard(copyText(rowsOf(st), i, side));
    reportOk(translate("diff.copied"));
  } catch (err) {
    reportError(err);
  }
}

function rowMenu(tab: TabState, st: DiffState, ev: MouseEvent, i: number): void {
  const rows = rowsOf(st);
  const blk = blockOf(rows, i);
  if (blk) setCurrent(st, blk[0], null);
  const items: MenuItem[] = [];
  if (blk) {
    if (!st.connID) items.push({ label: translate("diff.toRight"), run: () => void copy(tab, st, "toRight") });
    items.push({ label: translate("diff.toLeft"), run: () => void copy(tab, st, "toLeft") }, { sep: true });
  }
  items.push(
    { label: translate("diff.copyLeftText"), run: () => void copyRowText(st, i, "left") },
    { label: translate("diff.copyRightText"), run: () => void copyRowText(st, i, "right") },
    { sep: true },
    { label: translate("diff.prev"), run: () => step(st, -1) },
    { label: translate("diff.next"), run: () => step(st, 1) },
  );
  if (st.undo.length) items.push({ label: translate("diff.undo"), run: () => void undo(tab, st) });
  if (st.dirtyL || st.dirtyR) items.push({ sep: true }, { label: translate("diff.save"), run: () => void save(tab, st) });
  showMenu(document.getElementById("ctxMenu")!, items, ev.clientX, ev.clientY);
}

// ---- keys ----

/** Steps between changes, copies the current one across, undoes and saves. */
function runKey(tab: TabState, st: DiffState, action: DiffKey): void {
  switch (action) {
    case "next": return step(st, 1);
    case "prev": return step(st, -1);
    case "toLeft": return void copy(tab, st, "toLeft");
    case "toRight": return void copy(tab, st, "toRight");
    case "undo": return void undo(tab, st);
    case "save": return void save(tab, st);
  }
}

// ---- the view ----

function barButton(text: string, titleKey: string, run: () => void): HTMLButtonElement {
  const b = el("button", "", text);
  if (titleKey) b.title = translate(titleKey);
  b.addEventListener("click", run);
  return b;
}

function buildView(tab: TabState, st: DiffState): HTMLElement {
  const view = el("div", "view diffView");
  const bar = el("div", "diffBar");
  const filters: [DiffFilter, string][] = [
    ["all", "cmp.filterAll"],
    ["diff", "cmp.filterDiff"],
    ["ctx", "diff.context"],
  ];
  for (const [f, key] of filters) {
    const b = barButton(translate(key), "", () => {
      st.diffFilter = f;
      storageSet(FILTER_KEY, f);
      draw(st);
    });
    b.classList.add("filter");
    b.dataset.filter = f;
    st.filterBtns.set(f, b);
  }
  const toggle = (key: string, on: () => boolean, flip: () => void) => {
    const b = barButton(translate(key), "", () => {
      flip();
      b.classList.toggle("on", on());
      storageSet(OPTIONS_KEY, JSON.stringify(st.options));
      if (key === "diff.ignoreEol") drawHead(st);
      else void recompute(tab, st, Math.max(0, st.diffIdx));
    });
    b.classList.add("filter", "option");
    b.classList.toggle("on", on());
    return b;
  };
  bar.append(
    st.summary,
    ...st.filterBtns.values(),
    toggle("diff.ignoreWs", () => st.options.whitespace, () => (st.options.whitespace = !st.options.whitespace)),
    toggle("diff.ignoreCase", () => st.options.case, () => (st.options.case = !st.options.case)),
    toggle("diff.ignoreEol", () => st.ignoreEol, () => (st.ignoreEol = !st.ignoreEol)),
    barButton("▲", "diff.prev", () => step(st, -1)),
    barButton("▼", "diff.next", () => step(st, 1)),
    barButton("◀", "diff.toLeft", () => void copy(tab, st, "toLeft")),
    ...(st.connID ? [] : [barButton("▶", "diff.toRight", () => void copy(tab, st, "toRight"))]),
    st.saveBtn,
    ...(st.connID ? [] : [barButton(translate("diff.merge"), "", () => diffMerge.open?.(st.left, st.right))]),
    barButton("⟳", "act.reload", () => void load(tab, st)),
  );
  st.saveBtn.textContent = translate("diff.save");
  st.saveBtn.classList.add("primary", "save");
  st.saveBtn.hidden = true;
  st.saveBtn.addEventListener("click", () => void save(tab, st));

  const table = st.table;
  const cols = el("colgroup");
  for (const c of ["num", "txt", "num", "txt"]) cols.append(el("col", c));
  table.append(cols, st.body);
  st.scroller.append(table);
  st.scroller.addEventListener("scroll", () => drawWindow(st), { passive: true });
  new ResizeObserver(() => drawWindow(st)).observe(st.scroller);
  view.append(bar, st.head, st.scroller);
  view.tabIndex = -1;
  view.addEventListener("keydown", (ev) => {
    const action = diffKey(ev);
    if (!action) return;
    ev.preventDefault();
    ev.stopPropagation();
    runKey(tab, st, action);
  });

  const rowOf = (t: EventTarget | null) => {
    const tr = (t as Element | null)?.closest<HTMLElement>("tr[data-row]");
    return tr ? Number(tr.dataset.row) : -1;
  };
  st.body.addEventListener("click", (ev) => {
    const i = rowOf(ev.target);
    if (i < 0) return;
    const blk = blockOf(rowsOf(st), i);
    const btn = (ev.target as Element).closest<HTMLElement>("button.cp");
    if (blk) setCurrent(st, blk[0], null);
    if (btn && blk) void copy(tab, st, btn.dataset.dir as Direction);
  });
  st.body.addEventListener("mouseover", (ev) => hoverBlock(st, rowOf(ev.target)));
  st.body.addEventListener("mouseleave", () => hoverBlock(st, -1));
  st.body.addEventListener("contextmenu", (ev) => {
    const i = rowOf(ev.target);
    if (i < 0) return;
    ev.preventDefault();
    rowMenu(tab, st, ev, i);
  });
  return view;
}

/**
 * Opens the diff of two files in a tab of its own and loads it. With `connID`
 * the right file is on that connection's server: it is fetched for each load and
 * only the left side can be changed and saved.
 */
export async function openDiff(left: string, right: string, connID = ""): Promise<TabState> {
  const st: DiffState = {
    left,
    right,
    connID,
    diff: null,
    L: [],
    R: [],
    meta: { L: { eol: "\n", finalNL: true, mod: 0 }, R: { eol: "\n", finalNL: true, mod: 0 } },
    dirtyL: false,
    dirtyR: false,
    undo: [],
    diffIdx: -1,
    diffFilter: parseFilter(storageGet(FILTER_KEY)),
    summary: el("span", "summary"),
    body: el("tbody"),
    scroller: el("div", "diffScroll"),
    saveBtn: el("button"),
    filterBtns: new Map(),
    shown: [],
    at: new Int32Array(0),
    drawn: null,
    lineHeight: 18,
    hot: null,
    options: parseOptions(storageGet(OPTIONS_KEY)),
    ignoreEol: false,
    table: el("table", "diffTable"),
    head: el("div", "diffFiles"),
  };
  const tab: TabState = {
    id: newTabId(),
    connID: "",
    session: { name: tabName(st) },
    view: null as unknown as HTMLElement,
    local: newPaneState(),
    remote: newPaneState(),
    focus: "local",
    follow: false,
    cmp: null,
    terms: [],
    activeTerm: "",
    isDiff: true,
    isMd: false,
  };
  tab.view = buildView(tab, st);
  // Closing with unsaved changes asks first.
  tab.mayClose = async () => !(st.dirtyL || st.dirtyR) || askConfirm(translate("diff.discard"));
  states.set(tab, st);
  tabHost.add?.(tab);
  await load(tab, st);
  // The keys of the diff work at once.
  tab.view.focus({ preventScroll: true });
  return tab;
}
