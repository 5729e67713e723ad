// Listing folders into panes, focus, selection by mouse and keys, view forms,
// follow mode, and the pane operations behind the head buttons.

import {
  FolderThumbsEnabled,
  LocalHome,
  LocalList,
  LocalListHead,
  PickLocalDir,
  RemoteHome,
  RemoteList,
  SetFolderThumbs,
  SetFolderView,
  ThumbsBatch,
  type FileEntry,
  type ThumbResult,
} from "../bridge/api.gen";
import { translate } from "../i18n";
import { moveTarget, type MoveKey } from "../listing/geometry";
import { prepareEntries, toggleSort, type SortKey } from "../listing/sort";
import { nextThumbBatch } from "../listing/thumbqueue";
import { isThumbCandidate, listForm, localFolderKey, remoteFolderKey } from "../listing/viewmode";
import { byId } from "../ui/dom";
import { showAlert } from "../ui/dialogs";
import { reportError, reportOk } from "../ui/status";
import { isLocalSide, page, type Side, type TabState } from "../model/state";
import { onMac } from "../ui/env";
import { clickSelect, modHeld } from "./selection";
import { events } from "../model/events";
import { baseName, expandTilde, joinPath, normalizePath, parentDir } from "./paths";
import { hasPanes, type PaneTab } from "./paneview";


const THUMB_BATCH = 24;

function inCompare(tab: TabState): boolean {
  return !!tab.cmp;
}

/**
 * Filled by folder compare: while a tab compares, listing one of its panes
 * takes the new folder and compares again instead of showing its entries.
 */
export const compareSlot: { relist?: (tab: PaneTab, side: Side, folder: string) => Promise<boolean> } = {};

/**
 * Lists `folder` in a pane ("" = home). On success the pane shows it; on
 * failure the pane keeps its folder and rows and the status line says why.
 * An answer overtaken by a newer listing of the same pane is dropped.
 *
 * The cursor (the current entry) goes to the row of `cursor` when given and
 * shown; listed again, the folder keeps it on the same entry (or, when that
 * went away, on the row where it stood); a folder entered anew starts on its
 * first row.
 */
export async function listPane(tab: PaneTab, side: Side, folder: string, cursor?: string): Promise<boolean> {
  if (inCompare(tab) && compareSlot.relist) return compareSlot.relist(tab, side, folder);
  const view = tab.panes[side];
  const state = tab[side];
  const isLatest = view.guard.begin();
  let head: FirstScreen | null = null;
  try {
    let entries: FileEntry[];
    let dir: string;
    if (isLocalSide(tab, side)) {
      const target = expandTilde(normalizePath(folder), page.home);
      head = firstScreen(tab, side, target, isLatest);
      entries = (await LocalList(target)) ?? [];
      head.settle();
      dir = target || page.home || (await LocalHome());
    } else {
      const target = await remoteTarget(tab.connID, normalizePath(folder));
      entries = (await RemoteList(tab.connID, target)) ?? [];
      dir = target || (await RemoteHome(tab.connID));
    }
    if (!isLatest()) {
      head?.withdraw();
      return false;
    }
    // Refreshing the folder on screen keeps the user's place in it.
    const sameFolder = dir === state.dir;
    const before = sameFolder && state.sel ? { path: state.sel.path, index: state.lastIdx } : null;
    state.dir = dir;
    view.pathBar.value = dir;
    state.sel = null;
    renderListing(tab, side, entries, sameFolder);
    placeCursor(tab, side, cursor ?? before?.path ?? null, sameFolder ? before?.index ?? -1 : 0);
    applyViewMode(tab, side);
    void loadThumbnails(tab, side);
    events.emit("pane:listed", { tab, side });
    return true;
  } catch (err) {
    head?.withdraw();
    if (!isLatest()) return false;
    view.pathBar.value = state.dir;
    reportError(err);
    return false;
  }
}

/** Rows a first screen asks for: more than any window shows at once. */
const HEAD_ROWS = 400;

interface FirstScreen {
  /** The whole listing has come (or failed): a late first screen is not drawn. */
  settle(): void;
  /** Settles, and draws the pane's own rows again in place of a first screen shown. */
  withdraw(): void;
}

/**
 * While a large local folder's whole listing is on its way, its first screen
 * is painted from rows the backend picks in the pane's final order (name
 * order only, and the list form; the backend answers nothing when the folder
 * is small or it cannot be sure of that order). A preview only: the pane's
 * state keeps the folder shown before until the listing has come, so no key
 * or click acts on a row that is not yet the pane's.
 */
function firstScreen(tab: PaneTab, side: Side, target: string, isLatest: () => boolean): FirstScreen {
  const state = tab[side];
  const view = tab.panes[side];
  let settled = false;
  let shown = false;
  const plain = state.sort.key === "name" && state.sort.dir === 1 && view.listing.getForm() === "list";
  if (target && target !== state.dir && plain && !page.tileMap.has(localFolderKey(target)))
    void LocalListHead(target, HEAD_ROWS, page.ui.hideHidden).then(
      (rows) => {
        if (settled || !isLatest() || !rows?.length) return;
        shown = true;
        view.listing.setPreview(rows);
      },
      () => undefined,
    );
  return {
    settle: () => void (settled = true),
    withdraw() {
      settled = true;
      if (shown) view.listing.setEntries(state.entries, true);
      shown = false;
    },
  };
}

/**
 * A server path typed as "~" or "~/…" is the server's home folder; the pane
 * keeps the real path, so that "↑" and the saved tabs agree with what is shown.
 */
async function remoteTarget(connID: string, folder: string): Promise<string> {
  if (folder !== "~" && !folder.startsWith("~/")) return folder;
  const home = await RemoteHome(connID);
  return folder === "~" ? home : joinPath(home, folder.slice(2));
}

/** The cursor on the row of `path` when it is shown, else on the row `fallback` (clamped; −1 for none). */
function placeCursor(tab: PaneTab, side: Side, path: string | null, fallback: number): void {
  const state = tab[side];
  const n = state.entries.length;
  let i = path === null ? -1 : state.entries.findIndex((e) => e.path === path);
  // The backend may spell the folder differently (separators of a drive); the name then decides.
  if (i < 0 && path !== null) i = state.entries.findIndex((e) => e.name === baseName(path));
  if (i < 0 && fallback >= 0 && n > 0) i = Math.min(fallback, n - 1);
  if (i < 0) return;
  state.sel = state.entries[i];
  state.lastIdx = i;
  tab.panes[side].listing.reveal(i);
}

export const listLeft = (tab: PaneTab, folder: string) => listPane(tab, "local", folder);
export const listRight = (tab: PaneTab, folder: string) => listPane(tab, "remote", folder);
export const reloadPane = (tab: PaneTab, side: Side) => listPane(tab, side, tab[side].dir);

/** Filters and sorts the rows, stores them as the pane's entries and draws them; the selection is cleared. */
export function renderListing(tab: PaneTab, side: Side, entries: readonly FileEntry[], keepScroll = false): void {
  const state = tab[side];
  state.entries = prepareEntries(entries, page.ui.hideHidden, state.sort);
  state.selPaths = new Set();
  state.lastIdx = -1;
  if (state.sel && !state.entries.includes(state.sel)) state.sel = null;
  const listing = tab.panes[side].listing;
  listing.setSortMark(state.sort);
  listing.setEntries(state.entries, keepScroll);
}

export function sortPane(tab: PaneTab, side: Side, key: SortKey): void {
  tab[side].sort = toggleSort(tab[side].sort, key);
  renderListing(tab, side, tab[side].entries);
}

/** Every pane of every tab with panes, outside compare mode, listed again (hidden files, global thumbnails). */
export function relistAll(): void {
  for (const tab of page.tabs) {
    if (!hasPanes(tab) || inCompare(tab)) continue;
    for (const side of ["local", "remote"] as const) if (tab[side].dir) void reloadPane(tab, side);
  }
}

export function folderKey(tab: TabState, side: Side): string {
  const dir = tab[side].dir;
  return isLocalSide(tab, side) ? localFolderKey(dir) : remoteFolderKey(tab.session, dir);
}

function tilesForced(tab: TabState, side: Side): boolean {
  return side === "remote" && !tab.connID && tab.follow;
}

/** Tiles or list (with or without thumbnails) for the pane, and the state of its view toggle. */
export function applyViewMode(tab: PaneTab, side: Side): void {
  const view = tab.panes[side];
  const forced = tilesForced(tab, side);
  const form = listForm({
    tilesInMap: page.tileMap.has(folderKey(tab, side)),
    forced,
    compare: inCompare(tab),
    thumbs: view.folderThumbs || page.ui.thumbsGlobal,
  });
  view.listing.setForm(form);
  view.viewBtn.classList.toggle("on", form === "tiles");
  view.viewBtn.disabled = forced;
}

/** The folder's thumbnail switch, the table's form, and the thumbnail images in batches. */
async function loadThumbnails(tab: PaneTab, side: Side): Promise<void> {
  const state = tab[side];
  const view = tab.panes[side];
  const gen = ++state.thumbGen;
  const local = isLocalSide(tab, side);
  const folder = state.dir;
  let on = false;
  try {
    on = await FolderThumbsEnabled(local ? "" : tab.connID, folder, local);
  } catch {
    on = false;
  }
  if (gen !== state.thumbGen) return;
  view.thumbsBox.checked = on;
  view.folderThumbs = on;
  applyViewMode(tab, side);
  const form = view.listing.getForm();
  if (form === "list") return;
  const central = !on;
  const entries = state.entries;
  // Row indices still without a thumbnail; each batch takes the rows on screen first.
  let pending = entries.flatMap((e, i) => (!e.isDir && isThumbCandidate(e.name) ? [i] : []));
  while (pending.length) {
    if (gen !== state.thumbGen) return;
    const batch = nextThumbBatch(pending, view.listing.visibleRows(), THUMB_BATCH);
    const asked = new Set(batch);
    pending = pending.filter((i) => !asked.has(i));
    let results: ThumbResult[] = [];
    try {
      results = (await ThumbsBatch(local ? "" : tab.connID, folder, local, central, batch.map((i) => entries[i]))) ?? [];
    } catch {
      results = [];
    }
    if (gen !== state.thumbGen) return;
    for (const r of results ?? []) if (r?.dataURL) view.listing.setThumbnail(r.path, r.dataURL);
  }
}

/** Focus: the pane's head is marked, the focus hint says which side is active, the sidebar follows. */
export function setFocus(tab: TabState, side: Side): void {
  const hint = byId("focusHint");
  if (!hasPanes(tab)) {
    hint.textContent = "";
    return;
  }
  tab.focus = side;
  if (tab !== page.current) return;
  tab.panes.local.root.classList.toggle("focused", side === "local");
  tab.panes.remote.root.classList.toggle("focused", side === "remote");
  const key = tab.connID
    ? side === "local" ? "focus.localActive" : "focus.serverActive"
    : side === "local" ? "focus.leftActive" : "focus.rightActive";
  hint.dataset.i18n = key;
  hint.textContent = translate(key);
  events.emit("focus:changed", { tab, side });
}

// ---- selection ----

export function clickRow(tab: PaneTab, side: Side, ev: MouseEvent, index: number): void {
  const state = tab[side];
  const entry = state.entries[index];
  if (!entry) return;
  const mod = modHeld(ev, onMac);
  const next = clickSelect(state.entries.map((e) => e.path), state, index, { shift: ev.shiftKey, mod });
  state.selPaths = next.selPaths;
  state.lastIdx = next.lastIdx;
  state.sel = entry;
  setFocus(tab, side);
  tab.panes[side].listing.repaint();
  if (!ev.shiftKey && !mod) followSelect(tab, side, entry);
}

/** Makes one row the whole selection, the current entry and the anchor. */
export function selectOnly(tab: PaneTab, side: Side, index: number): void {
  const state = tab[side];
  const entry = state.entries[index];
  if (!entry) return;
  state.selPaths = new Set([entry.path]);
  state.sel = entry;
  state.lastIdx = index;
  tab.panes[side].listing.reveal(index);
  tab.panes[side].listing.repaint();
}

/** A cursor key in the focused pane; false when the key does nothing there. */
export function moveCursor(tab: PaneTab, side: Side, key: MoveKey): boolean {
  const state = tab[side];
  const listing = tab.panes[side].listing;
  const tiles = listing.getForm() === "tiles";
  const target = moveTarget(key, state.lastIdx, state.entries.length, listing.pageLines(), tiles ? listing.perRow() : 1, tiles);
  if (target < 0) return false;
  selectOnly(tab, side, target);
  followSelect(tab, side, state.entries[target]);
  return true;
}

/** The selected entries in listing order, or the current entry when nothing is selected. */
export function selectedEntries(tab: TabState, side: Side): FileEntry[] {
  const state = tab[side];
  const picked = state.entries.filter((e) => state.selPaths.has(e.path));
  return picked.length ? picked : state.sel ? [state.sel] : [];
}

/** Up one folder, with the cursor on the folder one came from. */
export function goParent(tab: PaneTab, side: Side): void {
  const from = tab[side].dir;
  const up = parentDir(from);
  if (up === from) return;
  void listPane(tab, side, up, joinPath(up, baseName(from)));
}

// ---- follow mode ----

let followTimer: ReturnType<typeof setTimeout> | null = null;
const FOLLOW_DELAY_MS = 180;

/** In follow mode a folder chosen on the left is shown on the right, once the choice has settled. */
export function followSelect(tab: PaneTab, side: Side, entry: FileEntry): void {
  if (side !== "local" || tab.connID || !tab.follow || inCompare(tab) || !entry.isDir) return;
  if (followTimer !== null) clearTimeout(followTimer);
  followTimer = setTimeout(() => {
    followTimer = null;
    if (tab.local.sel === entry && page.tabs.includes(tab)) void listPane(tab, "remote", entry.path);
  }, FOLLOW_DELAY_MS);
}

export function drawFollow(tab: PaneTab): void {
  const btn = tab.panes.local.followBtn;
  if (!btn) return;
  btn.hidden = !!tab.connID;
  btn.classList.toggle("on", tab.follow);
}

export function toggleFollow(tab: PaneTab): void {
  if (tab.connID) return;
  if (inCompare(tab)) {
    void showAlert(translate("cmp.err.exitFirst"), "error");
    return;
  }
  tab.follow = !tab.follow;
  drawFollow(tab);
  events.emit("tabs:changed");
  reportOk(translate(tab.follow ? "status.followOn" : "status.followOff"));
  const cur = tab.local.sel;
  if (tab.follow && cur?.isDir) void listPane(tab, "remote", cur.path);
  else void reloadPane(tab, "remote");
}

// ---- view toggle, thumbnails checkbox ----

export async function toggleTiles(tab: PaneTab, side: Side): Promise<void> {
  if (inCompare(tab)) {
    void showAlert(translate("cmp.err.exitFirst"), "error");
    return;
  }
  if (tilesForced(tab, side)) return;
  const key = folderKey(tab, side);
  const tiles = !page.tileMap.has(key);
  if (tiles) page.tileMap.set(key, "tiles");
  else page.tileMap.delete(key);
  let failed = false;
  try {
    await SetFolderView(key, tiles);
  } catch (err) {
    failed = true;
    reportError(err);
  }
  if (!failed) reportOk(translate(tiles ? "status.viewTiles" : "status.viewList"));
  await reloadPane(tab, side);
}

export async function toggleFolderThumbs(tab: PaneTab, side: Side, on: boolean): Promise<void> {
  const local = isLocalSide(tab, side);
  try {
    await SetFolderThumbs(local ? "" : tab.connID, tab[side].dir, local, on);
    reportOk(translate(on ? "status.thumbsOn" : "status.thumbsOff"));
  } catch (err) {
    reportError(err);
  }
  await reloadPane(tab, side);
}

// ---- pane actions ----

export async function pickFolder(tab: PaneTab, side: Side): Promise<void> {
  const chosen = await PickLocalDir();
  if (chosen) await listPane(tab, side, chosen);
}

export async function swapPanes(tab: PaneTab): Promise<void> {
  if (tab.connID) return; // a server folder has no meaning on the local side
  const left = tab.local.dir;
  const right = tab.remote.dir;
  const [leftDone, rightDone] = await Promise.all([listPane(tab, "local", right), listPane(tab, "remote", left)]);
  // Half a swap would show one folder twice and lose the other: undo the half that went through.
  if (leftDone && !rightDone) await listPane(tab, "local", left);
  else if (rightDone && !leftDone) await listPane(tab, "remote", right);
}
