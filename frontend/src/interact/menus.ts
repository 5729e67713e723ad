// The context menus of a pane: one for an entry, one for the empty space.

import type { FileEntry } from "../bridge/api.gen";
import { translate } from "../i18n";
import { reloadPane, selectOnly, setFocus } from "../panes/panes";
import { byId } from "../ui/dom";
import { showMenu, type MenuItem } from "../ui/menu";
import { isLocalSide, type Side } from "../model/state";
import { chmodDialog } from "./chmoddialog";
import {
  copyPath,
  copyToLocalFolder,
  copyToOtherPane,
  deleteSelection,
  editEntry,
  extractHere,
  moveToOtherPane,
  newFolder,
  onPane,
  renameEntry,
  showInfo,
} from "./commands";
import { onMac } from "../ui/env";
import { hooks } from "./hooks";
import { isArchiveName, isMarkdownName } from "./names";
import { undoShortcut } from "../model/undo";
import { undoStack } from "../model/undo";
import { undoLast } from "./undoui";
import type { PaneTab } from "../panes/paneview";

/** A folder kept for later: a session bookmark on a server pane, else a global favourite. */
function rememberFolder(tab: PaneTab, side: Side, path: string): void {
  void hooks.rememberFolder?.(tab, side, path);
}

function entryItems(tab: PaneTab, side: Side, entry: FileEntry): MenuItem[] {
  const local = isLocalSide(tab, side);
  const run = (fn: () => unknown) => onPane(tab, side, fn);
  const archive = !entry.isDir && isArchiveName(entry.name);
  const items: MenuItem[] = [];
  if (!entry.isDir && hooks.openViewer) items.push({ label: translate("menu.preview"), run: run(() => hooks.openViewer?.(tab, side, entry)) });
  items.push(
    { label: translate("menu.info"), run: run(() => showInfo(tab, side)) },
    { label: translate("menu.copyPath"), run: () => copyPath(entry) },
    { sep: true },
    { label: translate(side === "local" ? "menu.copyRight" : "menu.copyLeft"), run: run(() => copyToOtherPane(tab, side)) },
    { label: translate(side === "local" ? "menu.moveRight" : "menu.moveLeft"), run: run(() => moveToOtherPane(tab, side)) },
    { label: translate("menu.toDesktop"), run: run(() => copyToLocalFolder(tab, side, "desktop")) },
    { label: translate("menu.toFolder"), run: run(() => copyToLocalFolder(tab, side, "choose")) },
  );
  if (!entry.isDir && !archive) items.push({ label: translate("menu.edit"), run: run(() => editEntry(tab, side, entry)) });
  if (!entry.isDir && local && isMarkdownName(entry.name) && hooks.openMarkdown)
    items.push({ label: translate("menu.openMd"), run: run(() => hooks.openMarkdown?.(entry.path)) });
  if (archive) items.push({ label: translate("menu.extractHere"), run: run(() => extractHere(tab, side, entry)) });
  if (hooks.openTerminal) items.push({ label: translate("menu.terminalHere"), run: run(() => hooks.openTerminal?.(tab, side)) });
  items.push({ label: translate("menu.chmod"), run: run(() => chmodDialog(tab, side, entry)) });
  if (entry.isDir && hooks.rememberFolder) items.push({ label: translate("menu.addFav"), run: () => rememberFolder(tab, side, entry.path) });
  items.push({ sep: true }, { label: translate("menu.rename"), run: run(() => renameEntry(tab, side)) });
  if (hooks.batchRename) items.push({ label: translate("menu.batch"), run: run(() => hooks.batchRename?.(tab, side)) });
  items.push(
    { label: translate("menu.newFolder"), run: run(() => newFolder(tab, side)) },
    { label: translate("menu.delete"), danger: true, run: run(() => deleteSelection(tab, side)) },
  );
  return items;
}

function spaceItems(tab: PaneTab, side: Side): MenuItem[] {
  const items: MenuItem[] = [];
  const top = undoStack.peek();
  if (top) {
    items.push({ label: `${translate("undo.menu", { what: top.label })}   ${undoShortcut(onMac)}`, run: () => void undoLast() }, { sep: true });
  }
  items.push(
    { label: translate("menu.newFolder"), run: onPane(tab, side, () => newFolder(tab, side)) },
    ...(hooks.rememberFolder ? [{ label: translate("menu.rememberFolder"), run: () => rememberFolder(tab, side, tab[side].dir) }] : []),
    { sep: true },
    { label: translate("menu.reload"), run: () => void reloadPane(tab, side) },
  );
  return items;
}

/**
 * Right-click in a listing: on a row that is not selected it becomes the only
 * selection; the row becomes the current entry, its pane gets the focus and
 * the entry's menu opens. Index −1 is the empty space.
 */
export function paneContextMenu(tab: PaneTab, side: Side, ev: MouseEvent, index: number): void {
  setFocus(tab, side);
  const state = tab[side];
  const entry = index >= 0 ? state.entries[index] : undefined;
  if (!entry) {
    showMenu(byId("ctxMenu"), spaceItems(tab, side), ev.clientX, ev.clientY);
    return;
  }
  if (!state.selPaths.has(entry.path)) selectOnly(tab, side, index);
  state.sel = entry;
  tab.panes[side].listing.repaint();
  showMenu(byId("ctxMenu"), entryItems(tab, side, entry), ev.clientX, ev.clientY);
}
