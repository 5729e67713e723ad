// The viewer overlay: one file of a pane at a time, stepped with the arrow keys.
// Every request carries a number; an answer for a file the user has already
// stepped past is dropped, so fast stepping only ever shows the last file. The
// cache shares one request per file between display and prefetch. A picture can
// be zoomed (wheel, + and −, 0 fits, 1 is 100 %), dragged, turned (r) and shown
// on the whole screen (f); Delete moves the shown file to the trash as the pane
// would, after the same question.

import "./viewer.css";
import { PreviewFile, type FileEntry, type PreviewResult } from "../bridge/api.gen";
import { translate } from "../i18n";
import { deleteSelection, editEntry } from "../interact/commands";
import type { ViewerAct } from "../interact/keymap";
import { formatSize } from "../listing/format";
import { isImageDataUrl } from "../listing/listview";
import { isLocalSide, type Side } from "../model/state";
import { selectOnly } from "../panes/panes";
import type { PaneTab } from "../panes/paneview";
import { byId, el } from "../ui/dom";
import { FITTED, positionText, PreviewCache, rotate, stepIndex, transformOf, zoomIn, zoomOut, type View } from "./model";

const NONE: PreviewResult = { kind: "none", dataURL: "", text: "", truncated: false, error: "" };

const state = {
  open: false,
  tab: null as PaneTab | null,
  side: "local" as Side,
  list: [] as FileEntry[],
  idx: 0,
  seq: 0,
  cache: new PreviewCache<Promise<PreviewResult>>(6),
  view: FITTED as View,
  img: null as HTMLImageElement | null,
};

/** The scale at which the picture, turned as it is, fits the window (never above 100 %). */
function fitScale(): number {
  const img = state.img;
  const body = byId("viewerBody");
  if (!img || !img.naturalWidth || !img.naturalHeight) return 1;
  const sideways = state.view.turn === 90 || state.view.turn === 270;
  const w = sideways ? img.naturalHeight : img.naturalWidth;
  const h = sideways ? img.naturalWidth : img.naturalHeight;
  return Math.min(1, (body.clientWidth - 24) / w, (body.clientHeight - 24) / h);
}

function applyView(): void {
  if (state.img) state.img.style.transform = `translate(-50%, -50%) ${transformOf(state.view, fitScale())}`;
}

function setView(view: View): void {
  state.view = view;
  applyView();
}

function preview(entry: FileEntry): Promise<PreviewResult> {
  const cached = state.cache.get(entry.path);
  if (cached) return cached;
  const tab = state.tab;
  if (!tab) return Promise.resolve(NONE);
  const local = isLocalSide(tab, state.side);
  const pending = PreviewFile(local ? "" : tab.connID, local, entry).then(
    (r) => r ?? NONE,
    () => NONE,
  );
  state.cache.set(entry.path, pending);
  return pending;
}

function noPreview(body: HTMLElement): void {
  const box = el("div", "viewer-none");
  box.append(el("span", "big", "📄"), el("span", "", translate("viewer.noPreview")));
  body.replaceChildren(box);
}

function draw(result: PreviewResult): void {
  const body = byId("viewerBody");
  body.classList.toggle("text", result.kind === "text");
  body.classList.remove("picture");
  state.img = null;
  if (result.kind === "image" && isImageDataUrl(result.dataURL)) {
    const img = el("img");
    img.alt = "";
    img.draggable = false;
    img.addEventListener("error", () => noPreview(body), { once: true });
    img.addEventListener("load", applyView, { once: true });
    img.src = result.dataURL;
    state.img = img;
    body.classList.add("picture");
    body.replaceChildren(img);
  } else if (result.kind === "text") {
    const text = el("pre", "viewer-text", result.text);
    body.replaceChildren(text);
    if (result.truncated) body.append(el("p", "viewer-note", translate("viewer.truncated")));
  } else {
    noPreview(body);
  }
}

async function show(): Promise<void> {
  const tab = state.tab;
  const entry = state.list[state.idx];
  if (!tab || !entry) return;
  const mine = ++state.seq;
  byId("viewerName").textContent = entry.name;
  byId("viewerPos").textContent = positionText(state.idx, state.list.length, formatSize(entry.size, false));
  byId<HTMLButtonElement>("viewerPrev").disabled = state.idx === 0;
  byId<HTMLButtonElement>("viewerNext").disabled = state.idx === state.list.length - 1;
  const body = byId("viewerBody");
  body.classList.remove("text", "picture");
  state.img = null;
  state.view = FITTED;
  body.replaceChildren(el("p", "viewer-note", translate("viewer.loading")));

  // The pane follows the viewer.
  const row = tab[state.side].entries.indexOf(entry);
  if (row >= 0) selectOnly(tab, state.side, row);

  const result = await preview(entry);
  if (mine !== state.seq) return;
  draw(result);
  const next = state.list[state.idx + 1];
  if (next) void preview(next);
}

export function openViewer(tab: PaneTab, side: Side, entry: FileEntry): void {
  const list = tab[side].entries.filter((e) => !e.isDir);
  const idx = list.indexOf(entry);
  if (idx < 0) return;
  Object.assign(state, { open: true, tab, side, list, idx });
  state.cache.clear();
  byId("viewer").hidden = false;
  void show();
}

export function closeViewer(): void {
  if (!state.open) return;
  state.open = false;
  state.seq++;
  state.cache.clear();
  state.list = [];
  state.tab = null;
  state.img = null;
  if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
  byId("viewerBody").replaceChildren();
  byId("viewer").hidden = true;
}

export function stepViewer(step: 1 | -1): void {
  if (!state.open) return;
  const next = stepIndex(state.idx, step, state.list.length);
  if (next === null) return;
  state.idx = next;
  void show();
}

function goTo(idx: number): void {
  if (idx === state.idx || idx < 0 || idx >= state.list.length) return;
  state.idx = idx;
  void show();
}

/** Moves the shown file to the trash through the pane's own delete (its question, its undo). */
async function trashShown(): Promise<void> {
  const tab = state.tab;
  const entry = state.list[state.idx];
  if (!tab || !entry) return;
  await deleteSelection(tab, state.side);
  if (!state.open || state.tab !== tab) return;
  // Still listed: the user said no, or it could not be deleted.
  if (tab[state.side].entries.some((e) => e.path === entry.path && !e.isDir)) return;
  state.list = state.list.filter((e) => e.path !== entry.path);
  if (!state.list.length) {
    closeViewer();
    return;
  }
  state.idx = Math.min(state.idx, state.list.length - 1);
  void show();
}

function toggleFullscreen(): void {
  if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
  else void byId("viewer").requestFullscreen().catch(() => undefined);
}

export function viewerAct(act: ViewerAct): void {
  if (!state.open) return;
  const fit = fitScale();
  switch (act) {
    case "zoomIn":
      return setView(zoomIn(state.view, fit));
    case "zoomOut":
      return setView(zoomOut(state.view, fit));
    case "fit":
      return setView({ ...FITTED, turn: state.view.turn });
    case "actual":
      return setView({ ...state.view, zoom: 1 });
    case "rotate":
      return setView({ ...rotate(state.view), zoom: 0, x: 0, y: 0 });
    case "fullscreen":
      return toggleFullscreen();
    case "first":
      return goTo(0);
    case "last":
      return goTo(state.list.length - 1);
    case "trash":
      void trashShown();
      return;
  }
}

export function viewerIsOpen(): boolean {
  return state.open;
}

export function wireViewer(): void {
  byId("viewerPrev").addEventListener("click", () => stepViewer(-1));
  byId("viewerNext").addEventListener("click", () => stepViewer(1));
  byId("viewerClose").addEventListener("click", closeViewer);
  byId("viewerOpen").addEventListener("click", () => {
    const entry = state.list[state.idx];
    if (state.tab && entry) void editEntry(state.tab, state.side, entry);
  });
  const body = byId("viewerBody");
  // A click on the background (not on the picture or the text) closes.
  body.addEventListener("click", (ev) => {
    if (ev.target === ev.currentTarget) closeViewer();
  });
  body.addEventListener(
    "wheel",
    (ev) => {
      if (!state.img) return;
      ev.preventDefault();
      viewerAct(ev.deltaY < 0 ? "zoomIn" : "zoomOut");
    },
    { passive: false },
  );
  // Dragging a zoomed picture moves it.
  body.addEventListener("pointerdown", (ev) => {
    const img = state.img;
    if (!img || ev.target !== img || !state.view.zoom) return;
    ev.preventDefault();
    const start = { x: ev.clientX - state.view.x, y: ev.clientY - state.view.y };
    img.setPointerCapture(ev.pointerId);
    const move = (m: PointerEvent) => setView({ ...state.view, x: m.clientX - start.x, y: m.clientY - start.y });
    const end = () => {
      img.removeEventListener("pointermove", move);
      img.removeEventListener("pointerup", end);
      img.removeEventListener("pointercancel", end);
    };
    img.addEventListener("pointermove", move);
    img.addEventListener("pointerup", end);
    img.addEventListener("pointercancel", end);
  });
}
