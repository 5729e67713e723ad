// The viewer overlay: one file of a pane at a time, stepped with the arrow keys.
// Every request carries a number; an answer for a file the user has already
// stepped past is dropped, so fast stepping only ever shows the last file. The
// cache shares one request per file between display and prefetch.

import "./viewer.css";
import { PreviewFile, type FileEntry, type PreviewResult } from "../bridge/api.gen";
import { translate } from "../i18n";
import { editEntry } from "../interact/commands";
import { formatSize } from "../listing/format";
import { isImageDataUrl } from "../listing/listview";
import { isLocalSide, type Side } from "../model/state";
import { selectOnly } from "../panes/panes";
import type { PaneTab } from "../panes/paneview";
import { byId, el } from "../ui/dom";
import { positionText, PreviewCache, stepIndex } from "./model";

const NONE: PreviewResult = { kind: "none", dataURL: "", text: "", truncated: false, error: "" };

const state = {
  open: false,
  tab: null as PaneTab | null,
  side: "local" as Side,
  list: [] as FileEntry[],
  idx: 0,
  seq: 0,
  cache: new PreviewCache<Promise<PreviewResult>>(6),
};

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
  if (result.kind === "image" && isImageDataUrl(result.dataURL)) {
    const img = el("img");
    img.alt = "";
    img.addEventListener("error", () => noPreview(body), { once: true });
    img.src = result.dataURL;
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
  body.classList.remove("text");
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
  // A click on the background (not on the picture or the text) closes.
  byId("viewerBody").addEventListener("click", (ev) => {
    if (ev.target === ev.currentTarget) closeViewer();
  });
}
