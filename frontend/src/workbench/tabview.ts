// Builds a tab's two-pane view from the page template, wires its controls,
// and dispatches the pane actions of its head buttons.

import { sessionBookmarkMenu } from "../connect/bookmarks";
import { translate, translatePage } from "../i18n";
import { entryAction } from "../interact/commands";
import { hooks, openEntry, paneContextMenu, wirePaneDrops } from "../interact";
import { isLocalSide, page, type Side, type TabState } from "../model/state";
import { beginDrag, endDrag } from "../panes/drag";
import {
  clickRow,
  drawFollow,
  goParent,
  listPane,
  pickFolder,
  reloadPane,
  selectOnly,
  setFocus,
  sortPane,
  swapPanes,
  toggleFolderThumbs,
  toggleFollow,
  toggleTiles,
} from "../panes/panes";
import { PaneView, type PaneTab } from "../panes/paneview";
import { globalFavMenu } from "../sidebar/sidebar";
import { byId, el } from "../ui/dom";
import { reportError } from "../ui/status";

/** A pane action of a head button (or of another caller) for a tab; any failure goes to the status line. */
export async function runPaneAction(tab: PaneTab, action: string, anchor: HTMLElement | null): Promise<void> {
  try {
    switch (action) {
      case "pane-swap":
        return await swapPanes(tab);
      case "local-up":
        return goParent(tab, "local");
      case "remote-up":
        return goParent(tab, "remote");
      case "local-reload":
        return void (await reloadPane(tab, "local"));
      case "remote-reload":
        return void (await reloadPane(tab, "remote"));
      case "local-pick":
        return await pickFolder(tab, "local");
      case "remote-pick":
        return await pickFolder(tab, "remote");
      case "local-bookmarks":
      case "bookmarks": {
        const side: Side = action === "bookmarks" ? "remote" : "local";
        if (!anchor) return;
        const menu = byId("bmMenu");
        if (!menu.hidden && menu.dataset.owner === `${tab.id}:${side}`) {
          menu.hidden = true; // a second press on the same "★" closes it
          return;
        }
        const r = anchor.getBoundingClientRect();
        // A server pane offers its session's bookmarks instead of the local favourites.
        if (!isLocalSide(tab, side)) return sessionBookmarkMenu(tab, r.left, r.bottom + 4);
        return await globalFavMenu(tab, side, r.left, r.bottom + 4);
      }
      case "follow":
        return toggleFollow(tab);
      case "local-terminal":
        return hooks.openTerminal?.(tab, "local");
      case "terminal":
        return hooks.openTerminal?.(tab, "remote");
      default:
        // The entry operations (new folder, rename, delete, edit, permissions).
        return entryAction(tab, action);
    }
  } catch (err) {
    reportError(err);
  }
}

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
    // The right pane of a local tab opens a local shell, not one on a server.
    const term = right.querySelector<HTMLElement>('[data-act="terminal"]');
    if (term) term.dataset.i18nTitle = "act.localTerminal";
  } else {
    // A server folder cannot be shown on the local side, so a session tab has nothing to swap.
    (view.querySelector('[data-act="pane-swap"]') as HTMLButtonElement).disabled = true;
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
