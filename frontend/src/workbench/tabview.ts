// Builds a tab's two-pane view from the page template and wires its controls.

import { translate, translatePage } from "../i18n";
import { openEntry, paneContextMenu, wirePaneDrops } from "../interact";
import { el } from "../ui/dom";
import { page, type Side, type TabState } from "../model/state";
import { beginDrag, endDrag } from "../panes/drag";
import {
  clickRow,
  drawFollow,
  listPane,
  runPaneAction,
  selectOnly,
  setFocus,
  sortPane,
  toggleFolderThumbs,
  toggleTiles,
} from "../panes/panes";
import { PaneView } from "../panes/paneview";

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
      onRowOpen: (i) => openEntry(t, side, t[side].entries[i] ?? null, "dblclick"),
      onContextMenu: (ev, i) => paneContextMenu(t, side, ev, i),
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
    wirePaneDrops(t, side, pv);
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

/** Name a local tab shows, in the current language. */
export function localTabName(): string {
  return translate("pane.local");
}
