// The page's keyboard handler: gathers the state the key map needs, asks it
// for the action and runs that on the current tab's focused pane.

import { goParent, moveCursor, setFocus } from "../panes/panes";
import { modalOpen, typingInField } from "../ui/dom";
import { closeMenus } from "../ui/menu";
import { changeFileFont } from "./settings";
import { otherSide, page } from "../model/state";
import { copyPath, openEntry, runCommand, selectAllRows, showInfo } from "../interact/commands";
import { onMac } from "../ui/env";
import { hooks } from "../interact/hooks";
import { closeCopyDialog, copyDialogFinished } from "../copy";
import { keyAction, type KeyAction } from "../interact/keymap";
import { undoLast } from "../interact/undoui";
import { hasPanes } from "../panes/paneview";
import { endQuickSearch, searching, typeQuickSearch } from "../panes/quicksearch";

function run(action: KeyAction): void {
  const tab = page.current;
  const panes = hasPanes(tab) ? tab : null;
  const side = tab?.focus ?? "remote";
  const current = tab ? tab[side].sel : null;
  // Any other key ends a search being typed: the next letter starts afresh.
  if (panes && action.do !== "search") endQuickSearch(panes);
  switch (action.do) {
    case "terminalToggle":
      if (tab) hooks.toggleTerminal?.(tab);
      return;
    case "copyPath":
      if (current) copyPath(current);
      return;
    case "font":
      if (action.target === "terminal") hooks.terminalFont?.(action.delta);
      else changeFileFont(action.delta);
      return;
    case "closeMenus":
      return;
    case "viewerClose":
      hooks.viewerClose?.();
      return;
    case "viewerStep":
      hooks.viewerStep?.(action.delta);
      return;
    case "viewer":
      hooks.viewerAct?.(action.act);
      return;
    case "undo":
      // Mod+Z first closes a finished copy dialog, then undoes.
      if (copyDialogFinished()) closeCopyDialog();
      if (!modalOpen()) void undoLast();
      return;
    case "info":
      if (tab) showInfo(tab, side);
      return;
    case "command":
      runCommand(action.cmd);
      return;
  }
  if (!panes) return;
  switch (action.do) {
    case "focusOther":
      return setFocus(panes, otherSide(side));
    case "preview":
      if (current) hooks.openViewer?.(panes, side, current);
      return;
    case "parent":
      return goParent(panes, side);
    case "open":
      return openEntry(panes, side, current, "enter");
    case "move":
      moveCursor(panes, side, action.key);
      return;
    case "selectAll":
      return selectAllRows(panes, side);
    case "search":
      return typeQuickSearch(panes, side, action.ch);
  }
}

export function handlePageKey(ev: KeyboardEvent): void {
  const tab = page.current;
  const panes = hasPanes(tab) ? tab : null;
  if (ev.key === "Escape") {
    closeMenus();
    if (panes) endQuickSearch(panes);
  }
  if (ev.defaultPrevented || ev.isComposing) return;
  const side = tab?.focus ?? "remote";
  const current = tab ? tab[side].sel : null;
  const action = keyAction(ev, {
    mac: onMac,
    inField: typingInField(),
    terminalOpen: hooks.terminalOpen?.() ?? false,
    viewerOpen: hooks.viewerOpen?.() ?? false,
    dialogOpen: modalOpen(),
    hasTab: !!tab,
    hasPanes: !!panes,
    hasCurrent: !!current,
    currentIsFile: !!current && !current.isDir,
    tiles: !!panes && panes.panes[side].listing.getForm() === "tiles",
    searching: !!panes && searching(panes, side),
  });
  // The browser's own F-keys (reload, find, caret browsing) would cost the page's state.
  if (/^F[2-9]$/.test(ev.key)) ev.preventDefault();
  // Escape still has to reach an open dialog as its Cancel.
  if (!action || action.do === "closeMenus") return;
  ev.preventDefault();
  run(action);
}

export function wireKeys(): void {
  document.addEventListener("keydown", handlePageKey);
}
