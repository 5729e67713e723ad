// Folder compare as a mode of a tab: both panes show one aligned tree of the two
// folders, differences coloured, with a filter, open and closed folders, and the
// diff of a differing file on double-click.

import { FileIsText, FolderCompare, FolderCompareCancel, FolderCompareServer, type FolderCmpResult } from "../bridge/api.gen";
import { translate } from "../i18n";
import { events } from "../model/events";
import { isLocalSide, page, type Side, type TabState } from "../model/state";
import { rowHeight } from "../listing/geometry";
import { formatSize } from "../listing/format";
import { applyViewMode, compareSlot, listPane } from "../panes/panes";
import { hasPanes, type PaneTab } from "../panes/paneview";
import { expandTilde, normalizePath } from "../panes/paths";
import { askConfirm } from "../ui/dialogs";
import { el } from "../ui/dom";
import { alertError, errorText, reportError, reportOk, setStatus } from "../ui/status";
import {
  allFolders,
  FIRST_LIMIT,
  formatCmpTime,
  indentOf,
  sidePath,
  statusClass,
  treeRows,
  diffCounts,
  filePairOf,
  moveSelection,
  typeIcon,
  type CmpEntry,
  type CmpFolder,
  type CmpFilter,
  type Picked,
} from "./comparemodel";
import { openDiff } from "./diffview";

interface CompareState {
  on: boolean;
  res: FolderCmpResult | null;
  expanded: Set<string>;
  filter: CmpFilter;
  sel: string;
  noExt: boolean;
  seq: number;
  rows: CmpEntry[];
  lists: Partial<Record<Side, CmpList>>;
  /** Differing entries below each folder that holds any. */
  diffBelow: Map<string, number>;
  /** Compare the bytes of files of equal size instead of their times. */
  byContent: boolean;
}

/** Kept for the tab's life: filter and extensions box stay for the next start. */
const states = new WeakMap<TabState, CompareState>();

function stateOf(tab: TabState): CompareState {
  let st = states.get(tab);
  if (!st) {
    st = { on: false, res: null, expanded: new Set([""]), filter: "diff", sel: "", noExt: false, seq: 0, rows: [], lists: {}, diffBelow: new Map(), byContent: false };
    states.set(tab, st);
  }
  return st;
}

const part = (tab: TabState, cls: string) => tab.view.querySelector(`.${cls}`) as HTMLElement;

function cmpErrorText(err: unknown): string {
  const text = errorText(err);
  return text.startsWith("cmp.") ? translate(text) : text;
}

// ---- the aligned list in each pane ----

const OVERSCAN = 10;

/** One pane's rows, drawn only where visible so that large trees scroll smoothly. */
class CmpList {
  readonly root = el("div", "cmpList");
  private readonly space = el("div", "cmpSpace");
  private rowH = 22;
  private drawn = "";

  constructor(
    private readonly tab: PaneTab,
    private readonly side: Side,
    private readonly st: CompareState,
  ) {
    const head = el("div", "lhead cmpHead");
    for (const key of ["col.name", "col.size", "col.perm", "col.date"]) {
      const c = el("div", "hc", translate(key));
      c.dataset.i18n = key;
      head.append(c);
    }
    this.root.append(head, this.space);
    this.root.addEventListener("scroll", () => {
      this.render();
      this.syncOther();
    }, { passive: true });
    this.root.tabIndex = 0;
    this.root.addEventListener("keydown", (ev) => this.key(ev));
    this.space.addEventListener("click", (ev) => this.click(ev, false));
    this.space.addEventListener("dblclick", (ev) => this.click(ev, true));
    new ResizeObserver(() => this.render(true)).observe(this.root);
  }

  private syncOther(): void {
    const other = this.st.lists[this.side === "local" ? "remote" : "local"];
    if (other && Math.abs(other.root.scrollTop - this.root.scrollTop) > 1) other.root.scrollTop = this.root.scrollTop;
  }

  private present(e: CmpEntry): boolean {
    return this.side === "local" ? e.status !== "rightOnly" : e.status !== "leftOnly";
  }

  private click(ev: MouseEvent, open: boolean): void {
    const rowEl = (ev.target as Element).closest<HTMLElement>(".cmpRow");
    if (!rowEl) return;
    const e = this.st.rows[Number(rowEl.dataset.i)];
    if (!e || !this.present(e)) return;
    if (open) {
      if (!e.isDir && e.status === "differs" && !e.typeMismatch) void openRowDiff(this.tab, this.st, e);
      return;
    }
    this.st.sel = e.rel;
    if (e.isDir) {
      if (this.st.expanded.has(e.rel)) this.st.expanded.delete(e.rel);
      else this.st.expanded.add(e.rel);
      renderCompare(this.tab);
      return;
    }
    // The rows stay in place (a double-click needs the row it began on).
    for (const list of Object.values(this.st.lists)) list?.markSelection();
  }

  /** Arrow keys move through the rows, Left and Right close and open a folder, Enter opens a pair's diff. */
  private key(ev: KeyboardEvent): void {
    if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
    const rows = this.st.rows;
    const screen = Math.max(1, Math.floor(this.root.clientHeight / this.rowH) - 1);
    const steps: Record<string, number> = { ArrowDown: 1, ArrowUp: -1, PageDown: screen, PageUp: -screen, Home: -rows.length, End: rows.length };
    const cur = rows.find((e) => e.rel === this.st.sel);
    if (ev.key in steps) {
      const i = moveSelection(rows, this.st.sel, steps[ev.key]);
      if (i < 0) return;
      this.st.sel = rows[i].rel;
      for (const list of Object.values(this.st.lists)) {
        list?.markSelection();
        list?.reveal(i);
      }
    } else if ((ev.key === "ArrowRight" || ev.key === "ArrowLeft") && cur?.isDir) {
      if (ev.key === "ArrowRight") this.st.expanded.add(cur.rel);
      else this.st.expanded.delete(cur.rel);
      renderCompare(this.tab);
    } else if (ev.key === "Enter" && cur) {
      if (cur.isDir && !cur.typeMismatch) {
        if (this.st.expanded.has(cur.rel)) this.st.expanded.delete(cur.rel);
        else this.st.expanded.add(cur.rel);
        renderCompare(this.tab);
      } else if (!cur.isDir && cur.status === "differs" && !cur.typeMismatch) {
        void openRowDiff(this.tab, this.st, cur);
      }
    } else {
      return;
    }
    ev.preventDefault();
    ev.stopPropagation();
  }

  /** Scrolls row `i` into view by the least distance. */
  reveal(i: number): void {
    const y = i * this.rowH;
    const head = this.root.querySelector<HTMLElement>(".cmpHead")?.offsetHeight ?? 0;
    const view = this.root.clientHeight - head;
    if (y < this.root.scrollTop) this.root.scrollTop = y;
    else if (y + this.rowH > this.root.scrollTop + view) this.root.scrollTop = y + this.rowH - view;
    this.render();
  }

  markSelection(): void {
    for (const r of this.space.querySelectorAll<HTMLElement>(".cmpRow"))
      r.classList.toggle("cmpSel", r.dataset.rel === this.st.sel);
  }

  /** Draws the visible slice; `force` also after the rows changed. */
  render(force = false): void {
    this.rowH = rowHeight(page.ui.file, false);
    const rows = this.st.rows;
    this.space.style.height = `${rows.length * this.rowH}px`;
    const top = this.root.scrollTop;
    const first = Math.max(0, Math.floor(top / this.rowH) - OVERSCAN);
    const last = Math.min(rows.length, Math.ceil((top + this.root.clientHeight) / this.rowH) + OVERSCAN);
    const key = `${first}:${last}`;
    if (!force && key === this.drawn) return;
    this.drawn = key;
    const frag = document.createDocumentFragment();
    for (let i = first; i < last; i++) frag.append(this.row(rows[i], i));
    this.space.replaceChildren(frag);
  }

  private row(e: CmpEntry, i: number): HTMLElement {
    const r = el("div", `row cmpRow ${statusClass(e.status)}`);
    r.dataset.i = String(i);
    r.dataset.name = e.name;
    r.dataset.rel = e.rel;
    r.style.transform = `translateY(${i * this.rowH}px)`;
    if (e.isDir) r.classList.add("dir");
    if (e.typeMismatch) r.classList.add("cmpMismatch");
    if (this.st.sel === e.rel) r.classList.add("cmpSel");
    if (!this.present(e)) {
      r.classList.add("cmpMissing");
      r.append(el("span", "c-name cmpHatch"));
      return r;
    }
    const left = this.side === "local";
    const name = el("span", "c-name");
    name.style.paddingLeft = `${indentOf(e.rel)}px`;
    const open = this.st.expanded.has(e.rel);
    name.append(
      el("span", "twisty", e.isDir ? (open ? "▾" : "▸") : ""),
      el("span", "ico", typeIcon(left ? e.leftType : e.rightType, e.isDir)),
      el("span", "nm", (left ? e.leftName : e.rightName) || e.name),
    );
    // A closed folder tells that something below it differs.
    const below = e.isDir && !open ? this.st.diffBelow.get(e.rel) ?? 0 : 0;
    if (below > 0) {
      r.classList.add("cmpHoldsDiff");
      const badge = el("span", "cmpBelow", `● ${below.toLocaleString()}`);
      badge.title = translate("cmp.diffBelow", { n: below.toLocaleString() });
      name.append(badge);
    }
    const size = el("span", "c-size", e.isDir ? "" : formatSize(left ? e.leftSize : e.rightSize, false));
    const newer = e.status === "differs" && e.newer === (left ? "left" : "right") ? "↑" : "";
    const perm = el("span", "c-perm", newer);
    const date = el("span", "c-date", formatCmpTime(left ? e.leftTime : e.rightTime));
    r.append(name, size, perm, date);
    return r;
  }
}

function showLists(tab: PaneTab, st: CompareState): void {
  for (const side of ["local", "remote"] as const) {
    const pv = tab.panes[side];
    let list = st.lists[side];
    if (!list) {
      list = new CmpList(tab, side, st);
      st.lists[side] = list;
    }
    if (!list.root.isConnected) pv.listing.root.after(list.root);
    pv.listing.root.hidden = true;
  }
}

function hideLists(tab: PaneTab, st: CompareState): void {
  for (const side of ["local", "remote"] as const) {
    st.lists[side]?.root.remove();
    tab.panes[side].listing.root.hidden = false;
  }
  st.lists = {};
}

// ---- the bar and the scan strip ----

function summaryText(res: FolderCmpResult): string {
  return translate("cmp.summary", { differs: res.differs, left: res.leftOnly, right: res.rightOnly, same: res.same });
}

function drawBar(tab: PaneTab, st: CompareState): void {
  const bar = part(tab, "cmpBar");
  const summary = el("span", "summary", st.res ? summaryText(st.res) : "");
  const filters: [CmpFilter, string][] = [
    ["diff", "cmp.filterDiff"],
    ["all", "cmp.filterAll"],
    ["leftOnly", "cmp.filterLeft"],
    ["rightOnly", "cmp.filterRight"],
  ];
  const buttons = filters.map(([f, key]) => {
    const b = el("button", f === st.filter ? "filter on" : "filter", translate(key));
    b.dataset.filter = f;
    b.addEventListener("click", () => {
      st.filter = f;
      drawBar(tab, st);
      renderCompare(tab);
    });
    return b;
  });
  const box = el("label", "noExt");
  box.title = translate("cmp.ignoreExtTip");
  const check = el("input");
  check.type = "checkbox";
  check.checked = st.noExt;
  check.addEventListener("change", () => {
    st.noExt = check.checked;
    void startCompare(tab, false);
  });
  box.append(check, " ", translate("cmp.ignoreExt"));
  const contentBox = el("label", "byContent");
  const content = el("input");
  content.type = "checkbox";
  content.checked = st.byContent;
  content.addEventListener("change", () => {
    st.byContent = content.checked;
    void startCompare(tab, false);
  });
  contentBox.append(content, " ", translate("cmp.byContent"));
  const button = (text: string, run: () => void, title = "") => {
    const b = el("button", "", text);
    if (title) b.title = title;
    b.addEventListener("click", run);
    return b;
  };
  bar.replaceChildren(
    summary,
    ...buttons,
    box,
    contentBox,
    button(translate("cmp.expandAll"), () => {
      st.expanded = allFolders(st.res?.entries ?? []);
      renderCompare(tab);
    }),
    button(translate("cmp.collapseAll"), () => {
      st.expanded = new Set([""]);
      renderCompare(tab);
    }),
    button("⟳", () => void startCompare(tab, false), translate("act.reload")),
    button(translate("cmp.exit"), () => exitCompare(tab)),
  );
}

function showScan(tab: TabState, on: boolean): void {
  const strip = part(tab, "cmpScan");
  tab.view.classList.toggle("cmpScanning", on);
  strip.hidden = !on;
  if (!on) return;
  const stop = el("button", "stop danger", translate("cmp.stop"));
  stop.addEventListener("click", () => void FolderCompareCancel().catch(reportError));
  strip.replaceChildren(el("span", "spin", "⏳"), el("span", "", translate("cmp.scanning")), el("span", "count"), el("span", "path"), stop);
}

/** A progress event: every visible scan strip shows the count and the path (its end kept visible). */
export function showCompareProgress(payload: unknown): void {
  const p = (payload ?? {}) as { scanned?: number; path?: string };
  for (const strip of document.querySelectorAll<HTMLElement>(".cmpScan:not([hidden])")) {
    const count = strip.querySelector(".count");
    const path = strip.querySelector(".path");
    if (count) count.textContent = translate("cmp.scanned", { n: (p.scanned ?? 0).toLocaleString() });
    if (path) path.textContent = p.path ?? "";
  }
}

// ---- starting, rendering, leaving ----

export function renderCompare(tab: TabState): void {
  const st = stateOf(tab);
  if (!hasPanes(tab)) return;
  st.rows = st.res ? treeRows((st.res.entries ?? []) as CmpEntry[], st.filter, st.expanded) : [];
  st.diffBelow = diffCounts((st.res?.folders ?? []) as CmpFolder[]);
  showLists(tab, st);
  for (const list of Object.values(st.lists)) list?.render(true);
}

export async function startCompare(tab: TabState, unlimited: boolean): Promise<void> {
  const st = stateOf(tab);
  if (!hasPanes(tab) || !tab.local.dir || !tab.remote.dir) {
    await alertError(translate("cmp.err.twoFolders"));
    return;
  }
  setStatus(translate("cmp.scanning"));
  const seq = ++st.seq;
  showScan(tab, true);
  const wasOn = st.on;
  let res: FolderCmpResult;
  try {
    const limit = unlimited ? 0 : FIRST_LIMIT;
    // A session tab compares the local folder with the server folder.
    const method = st.byContent ? "content" : "datesize";
    res = tab.connID
      ? await FolderCompareServer(tab.connID, tab.local.dir, tab.remote.dir, method, [], st.noExt, limit)
      : await FolderCompare(tab.local.dir, tab.remote.dir, method, [], st.noExt, limit);
  } catch (err) {
    if (seq !== st.seq) return;
    showScan(tab, false);
    if (st.on) {
      st.res = null;
      renderCompare(tab);
    }
    reportError(err);
    return;
  }
  if (seq !== st.seq) return;
  showScan(tab, false);
  if (res.tooMany) {
    if (await askConfirm(translate("cmp.askBig", { n: FIRST_LIMIT.toLocaleString() }))) return startCompare(tab, true);
    reportOk(translate("cmp.cancelled"));
    if (!wasOn) exitCompare(tab);
    return;
  }
  if (res.cancelled) {
    reportOk(translate("cmp.cancelled"));
    if (!wasOn) exitCompare(tab);
    return;
  }
  if (res.error) {
    if (st.on) {
      st.res = null;
      renderCompare(tab);
    }
    await alertError(cmpErrorText(res.error));
    return;
  }
  st.res = res;
  st.on = true;
  tab.cmp = st;
  st.expanded = new Set([""]);
  st.sel = "";
  tab.view.classList.add("cmpMode");
  applyViewMode(tab, "local");
  applyViewMode(tab, "remote");
  part(tab, "cmpBar").hidden = false;
  drawBar(tab, st);
  renderCompare(tab);
  reportOk(summaryText(res));
}

export function exitCompare(tab: TabState): void {
  const st = stateOf(tab);
  const wasOn = st.on;
  st.on = false;
  st.res = null;
  st.seq++;
  tab.cmp = null;
  tab.view.classList.remove("cmpMode");
  part(tab, "cmpBar").hidden = true;
  showScan(tab, false);
  if (!hasPanes(tab)) return;
  hideLists(tab, st);
  if (!wasOn) return;
  for (const side of ["local", "remote"] as const) if (tab[side].dir) void listPane(tab, side, tab[side].dir);
}

async function openRowDiff(tab: TabState, st: CompareState, e: CmpEntry): Promise<void> {
  if (!st.res) return;
  const left = sidePath(st.res.left, e.leftRel || e.rel);
  const right = sidePath(st.res.right, e.rightRel || e.rel);
  const remote = tab.connID;
  try {
    // A server file is checked by its load, which refuses anything but text.
    const [lt, rt] = await Promise.all([FileIsText(left), remote ? true : FileIsText(right)]);
    if (!lt || !rt) {
      await alertError(translate("cmp.err.notText"));
      return;
    }
  } catch (err) {
    reportError(err);
    return;
  }
  await openDiff(left, right, remote);
}

/** The explicitly selected entries of a pane (the cursor alone selects nothing here). */
function picked(tab: TabState, side: Side): Picked[] {
  const state = tab[side];
  return state.entries.filter((e) => state.selPaths.has(e.path)).map((e) => ({ path: e.path, isDir: e.isDir }));
}

/** Two selected files: their diff, without a folder compare. False when the selection is no file pair. */
async function compareSelectedFiles(tab: TabState): Promise<boolean> {
  if (!hasPanes(tab)) return false;
  const pair = filePairOf(picked(tab, "local"), picked(tab, "remote"));
  if (!pair) return false;
  // The diff reads local files, and a server file only as its right side.
  const remoteRight = pair.sides !== "left" && !isLocalSide(tab, "remote");
  if (pair.sides === "right" && remoteRight) return false;
  const connID = remoteRight ? tab.connID : "";
  try {
    const [lt, rt] = await Promise.all([FileIsText(pair.left), connID ? true : FileIsText(pair.right)]);
    if (!lt || !rt) {
      await alertError(translate("cmp.err.notText"));
      return true;
    }
  } catch (err) {
    reportError(err);
    return true;
  }
  await openDiff(pair.left, pair.right, connID);
  return true;
}

/** "⚖": leaves compare mode, compares two selected files, or asks before comparing the two folders of a tab. */
export async function toggleCompare(): Promise<void> {
  const tab = page.current;
  if (!tab) return;
  if (stateOf(tab).on) return exitCompare(tab);
  if (await compareSelectedFiles(tab)) return;
  if (hasPanes(tab) && tab.local.dir && tab.remote.dir) {
    const ok = await askConfirm(translate("cmp.askStart", { left: tab.local.dir, right: tab.remote.dir }));
    if (!ok) return;
  }
  await startCompare(tab, false);
}

/** Listing a pane in compare mode: the pane takes the folder, and the two are compared again. */
async function relist(tab: PaneTab, side: Side, folder: string): Promise<boolean> {
  const dir = isLocalSide(tab, side) ? expandTilde(normalizePath(folder), page.home) || page.home : normalizePath(folder);
  tab[side].dir = dir;
  tab.panes[side].pathBar.value = dir;
  events.emit("pane:listed", { tab, side });
  await startCompare(tab, false);
  return true;
}

export function wireCompareMode(): void {
  compareSlot.relist = relist;
}
