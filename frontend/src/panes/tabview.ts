// Builds a tab's two-pane view from the page template and wires its controls.

import { translate, translatePage } from "../i18n";
import type { MoveKey } from "../listing/geometry";
import { el } from "../shell/dom";
import { page, type Side, type TabState } from "../shell/state";
import { beginDrag, endDrag } from "./drag";
import {
  clickRow,
  drawFollow,
  listPane,
  moveCursor,
  openEntry,
  rowContextMenu,
  runPaneAction,
  selectOnly,
  setFocus,
  sortPane,
  toggleFolderThumbs,
  toggleTiles,
} from "./panes";
import { PaneView } from "./paneview";
import { parentDir as parentOf } from "./paths";

type PaneTab = TabState & { panes: NonNullable<TabState["panes"]> };

export function createTabView(tab: TabState, localTab: boolean): HTMLElement {
  const template = document.getElementById("viewTemplate") as HTMLTemplateElement;
  const view = (template.content.firstElementChild as HTMLElement).cloneNode(true) as HTMLElement;
  tab.view = view;

  const paneRoot = (side: Side) => view.querySelector(side === "local" ? ".localPane" : ".remotePane") as HTMLElement;
  if (localTab) {
    // A local tab gets the choose-folder button on the right too, before "★".
    const right = paneRoot("remote");
    const pick = el("button", "", "…");
    pick.dataset.act = "remote-pick";
    pick.dataset.i18nTitle = "act.pick";
    right.querySelector(".favBtn")!.before(pick);
    const title = right.querySelector(".pane-title") as HTMLElement;
    title.dataset.i18n = "pane.local";
    (right.querySelector(".favBtn") as HTMLElement).dataset.i18nTitle = "act.favFolder";
  }

  const t = tab as PaneTab;
  const panes = {} as Record<Side, PaneView>;
  for (const side of ["local", "remote"] as const) {
    const root = paneRoot(side);
    panes[side] = new PaneView(side, root, {
      isSelected: (e) => t[side].selPaths.has(e.path),
      isCurrent: (e) => t[side].sel === e,
      onSort: (key) => sortPane(t, side, key),
      onRowClick: (ev, i) => clickRow(t, side, ev, i),
      onRowOpen: (i) => openEntry(t, side, t[side].entries[i] ?? null),
      onContextMenu: (ev, i) => rowContextMenu(t, side, ev, i),
      onDragStart: (ev, i) => {
        const state = t[side];
        const entry = state.entries[i];
        if (!state.selPaths.has(entry.path)) selectOnly(t, side, i);
        state.sel = entry;
        const entries = state.entries.filter((e) => state.selPaths.has(e.path));
        beginDrag(ev, { fromTab: t, fromSide: side, entries });
      },
    });
    root.addEventListener("mousedown", () => setFocus(t, side));
    root.addEventListener("dragend", () => endDrag(true));
    const pv = panes[side];
    pv.pathBar.addEventListener("keydown", (ev) => {
      if (ev.key !== "Enter" || ev.isComposing) return;
      ev.preventDefault();
      void listPane(t, side, pv.pathBar.value.trim());
    });
    pv.viewBtn.addEventListener("click", () => void toggleTiles(t, side));
    pv.thumbsBox.addEventListener("change", () => void toggleFolderThumbs(t, side, pv.thumbsBox.checked));
    pv.listing.setFont(page.ui.file);
  }
  tab.panes = panes;

  view.addEventListener("click", (ev) => {
    const btn = (ev.target as Element).closest<HTMLElement>("[data-act]");
    if (!btn || btn.dataset.act === "view" || !view.contains(btn)) return;
    void runPaneAction(t, btn.dataset.act!, btn);
  });

  translatePage(view);
  drawFollow(t);
  return view;
}

/** Keys that act on the focused pane; true when handled. */
export function paneKey(tab: PaneTab, ev: KeyboardEvent): boolean {
  const side = tab.focus;
  const state = tab[side];
  switch (ev.key) {
    case "Tab":
      setFocus(tab, side === "local" ? "remote" : "local");
      return true;
    case "Backspace":
      void listPane(tab, side, parentOf(state.dir));
      return true;
    case "Enter":
      openEntry(tab, side, state.sel);
      return !!state.sel;
    case "ArrowUp":
    case "ArrowDown":
      if (ev.ctrlKey || ev.metaKey) {
        if (ev.key === "ArrowUp") void listPane(tab, side, parentOf(state.dir));
        else openEntry(tab, side, state.sel);
        return true;
      }
      return moveKey(tab, side, ev);
    case "ArrowLeft":
    case "ArrowRight":
    case "Home":
    case "End":
    case "PageUp":
    case "PageDown":
      return moveKey(tab, side, ev);
    default:
      return false;
  }
}

function moveKey(tab: PaneTab, side: Side, ev: KeyboardEvent): boolean {
  if (ev.altKey || ev.ctrlKey || ev.metaKey || ev.shiftKey) return false;
  return moveCursor(tab, side, ev.key as MoveKey);
}

/** Name a local tab shows, in the current language. */
export function localTabName(): string {
  return translate("pane.local");
}
