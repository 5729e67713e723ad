// The sidebar: places, favourite folders, volumes and saved connections.
// Clicking an item shows it in a pane; folders dragged from a local pane and
// dropped here become favourites.

import { AddGlobalFav, ListGlobalFavs, RemoveGlobalFav, ResolveDir, SidebarPlaces } from "../bridge/api.gen";
import { on } from "../bridge/runtime";
import { openSavedSession } from "../connect/sessiontabs";
import { tabOpeners } from "../connect/tabslot";
import { events } from "../model/events";
import { translate } from "../i18n";
import { currentDrag, droppedEntries, DRAG_TYPE, endDrag } from "../panes/drag";
import { listPane, setFocus } from "../panes/panes";
import { baseName } from "../panes/paths";
import { openConnectionManager } from "../connect/manager";
import { byId, el } from "../ui/dom";
import { showMenu, type MenuItem } from "../ui/menu";
import { isLocalSide, page, type Session, type Side } from "../model/state";
import { reportError, reportOk } from "../ui/status";
import {
  currentFolder,
  favouritesBesidePlaces,
  normalizeSidebarInfo,
  placeIcon,
  placeLabel,
  sideKey,
  volumeIcon,
} from "./model";
import { hasPanes, type PaneTab } from "../panes/paneview";

function shown(): boolean {
  return page.ui.sidebar;
}

/** Fetches places, volumes and favourites anew, then draws. Only while the sidebar is shown. */
export async function refreshSidebar(): Promise<void> {
  if (!shown()) return;
  try {
    page.sidebar = normalizeSidebarInfo(await SidebarPlaces());
  } catch {
    page.sidebar = { places: [], volumes: [] };
  }
  try {
    page.favourites = (await ListGlobalFavs()) ?? [];
  } catch {
    page.favourites = [];
  }
  renderSidebar();
}

function item(icon: string, label: string, tooltip: string, current: boolean): HTMLElement {
  const row = el("div", current ? "si current" : "si");
  row.append(el("span", "ico", icon), el("span", "lbl", label));
  row.title = tooltip;
  return row;
}

function header(key: string): HTMLElement {
  const h = el("div", "sh", translate(key));
  h.dataset.i18n = key;
  return h;
}

/** Draws from what is held. */
export function renderSidebar(): void {
  if (!shown()) return;
  const cur = page.current;
  const folder = currentFolder(
    cur && hasPanes(cur)
      ? { hasPanes: true, session: !!cur.connID, focus: cur.focus, localDir: cur.local.dir, remoteDir: cur.remote.dir }
      : null,
  );
  const curKey = folder === null ? null : sideKey(folder);
  const isCur = (path: string) => curKey !== null && sideKey(path) === curKey;
  const parts: HTMLElement[] = [header("side.favorites")];

  for (const place of page.sidebar.places) {
    const label = placeLabel(place);
    const row = item(placeIcon(place.kind), "key" in label ? translate(label.key) : label.text, place.path, isCur(place.path));
    row.classList.add("place");
    row.dataset.path = place.path;
    row.addEventListener("click", () => void showFolder(place.path));
    parts.push(row);
  }
  for (const fav of favouritesBesidePlaces(page.sidebar.places, page.favourites)) {
    const row = item("⭐", baseName(fav), fav, isCur(fav));
    row.classList.add("fav");
    row.dataset.path = fav;
    row.addEventListener("click", () => void showFolder(fav));
    row.addEventListener("contextmenu", (ev) => {
      ev.preventDefault();
      showMenu(byId("ctxMenu"), [{ label: translate("menu.removeFolder"), danger: true, run: () => void removeFavouriteFolder(fav) }], ev.clientX, ev.clientY);
    });
    parts.push(row);
  }
  const hint = el("div", "hint", translate("side.dropHint"));
  hint.dataset.i18n = "side.dropHint";
  parts.push(hint);

  parts.push(header("side.devices"));
  for (const vol of page.sidebar.volumes) {
    const row = item(volumeIcon(vol.kind), vol.name || vol.path, vol.path, isCur(vol.path));
    // The kind comes from the system's mount table; as an attribute value any text is harmless.
    row.classList.add("vol");
    row.dataset.kind = vol.kind;
    row.dataset.path = vol.path;
    if (vol.kind === "removable") row.append(el("span", "mark", "⏏"));
    row.addEventListener("click", () => void showFolder(vol.path));
    parts.push(row);
  }

  const connHead = header("side.connections");
  const add = el("button", "add", "＋");
  add.title = translate("btn.newtab");
  add.dataset.i18nTitle = "btn.newtab";
  add.addEventListener("click", () => openConnectionManager());
  connHead.append(add);
  parts.push(connHead);
  if (page.sessions.length === 0) {
    const none = el("div", "hint", translate("side.noConn"));
    none.dataset.i18n = "side.noConn";
    parts.push(none);
  }
  for (const s of page.sessions) parts.push(sessionItem(s));

  byId("sidebar").replaceChildren(...parts);
}

function sessionItem(s: Session): HTMLElement {
  const tabs = page.tabs.filter((t) => t.connID && t.session.id === s.id);
  const row = item("🔌", s.name, `${s.user ?? ""}@${s.host ?? ""}`, !!page.current && tabs.includes(page.current));
  row.classList.add("conn");
  if (tabs.length) row.append(el("span", "dot", "●"));
  row.addEventListener("click", () => {
    if (tabs.length) tabOpeners.selectTab(tabs[0]);
    else void openSavedSession(s);
  });
  return row;
}

/**
 * Shows a folder: in the left pane of a session tab, the focused pane of a
 * local tab, or a new local tab when the current tab has no panes.
 */
async function showFolder(path: string): Promise<void> {
  const tab = page.current;
  if (!hasPanes(tab)) {
    await tabOpeners.openLocalTab(path, "", false);
    return;
  }
  const side: Side = tab.connID ? "local" : tab.focus;
  setFocus(tab, side);
  await listPane(tab, side, path);
}

export async function addFavouriteFolder(path: string): Promise<void> {
  try {
    page.favourites = (await AddGlobalFav(path)) ?? [];
    reportOk(translate("status.favAdded", { path }));
    events.emit("favs:changed", page.favourites);
  } catch (err) {
    reportError(err);
  }
}

export async function removeFavouriteFolder(path: string): Promise<void> {
  try {
    page.favourites = (await RemoveGlobalFav(path)) ?? [];
    reportOk(translate("status.favRemoved"));
    events.emit("favs:changed", page.favourites);
  } catch (err) {
    reportError(err);
  }
}

/** The favourites menu under a local pane's "★". */
export async function globalFavMenu(tab: PaneTab, side: Side, x: number, y: number): Promise<void> {
  const menu = byId("bmMenu");
  let favs: string[] = [];
  try {
    favs = (await ListGlobalFavs()) ?? [];
  } catch {
    favs = [];
  }
  page.favourites = favs;
  const items: MenuItem[] = [];
  if (favs.length === 0) items.push({ label: translate("menu.noFavsHint") });
  for (const fav of favs) {
    items.push({
      label: "📁 " + fav,
      run: () => void listPane(tab, side, fav),
      onRemove: () => void removeFavouriteFolder(fav).then(() => globalFavMenu(tab, side, x, y)),
    });
  }
  const dir = tab[side].dir;
  items.push({ sep: true }, { label: translate("menu.rememberFolder"), run: () => void addFavouriteFolder(dir) });
  if (favs.includes(dir)) items.push({ label: translate("menu.removeFolder"), danger: true, run: () => void removeFavouriteFolder(dir) });
  showMenu(menu, items, x, y);
  menu.dataset.owner = `${tab.id}:${side}`;
}

// ---- dropping folders onto the sidebar ----

function dragAcceptable(ev: DragEvent): boolean {
  if (!ev.dataTransfer?.types.includes(DRAG_TYPE)) return false;
  const drag = currentDrag();
  return !!drag && isLocalSide(drag.fromTab, drag.fromSide) && drag.entries.some((e) => e.isDir);
}

async function addFolders(paths: readonly string[]): Promise<void> {
  for (const path of paths) await addFavouriteFolder(path);
  renderSidebar();
}

export function wireSidebar(): void {
  // The current-folder marker and the connected dots follow the panes, the tabs and the lists.
  for (const name of ["pane:listed", "focus:changed", "sessions:changed", "favs:changed", "tabs:changed"] as const)
    events.on(name, renderSidebar);
  const bar = byId("sidebar");
  bar.addEventListener("dragover", (ev) => {
    if (!dragAcceptable(ev)) return;
    ev.preventDefault();
    ev.dataTransfer!.dropEffect = "link";
    bar.classList.add("dropping");
  });
  bar.addEventListener("dragleave", (ev) => {
    // Moving onto one of the sidebar's own children keeps the outline.
    if (ev.relatedTarget instanceof Node && bar.contains(ev.relatedTarget)) return;
    bar.classList.remove("dropping");
  });
  bar.addEventListener("drop", (ev) => {
    bar.classList.remove("dropping");
    if (!dragAcceptable(ev)) return;
    ev.preventDefault();
    const folders = droppedEntries(ev.dataTransfer).filter((e) => e.isDir).map((e) => e.path);
    endDrag(false);
    void addFolders(folders);
  });

  // Files dropped from the desktop arrive as an event with window coordinates.
  on("files:dropped", (x: number, y: number, paths: unknown) => {
    if (!shown() || !Array.isArray(paths)) return;
    const list = paths.filter((p): p is string => typeof p === "string" && p !== "");
    if (list.length === 0 || !onSidebar(x, y)) return;
    void (async () => {
      const folders: string[] = [];
      for (const p of list) {
        const dir = await ResolveDir(p).catch(() => "");
        if (dir && sideKey(dir) === sideKey(p)) folders.push(p);
      }
      await addFolders(folders);
    })();
  });
}

/** The drop point may be in device pixels or in page pixels, depending on the window system. */
function onSidebar(x: number, y: number): boolean {
  const bar = byId("sidebar");
  const scale = window.devicePixelRatio || 1;
  for (const [px, py] of [[x / scale, y / scale], [x, y]]) {
    if (px < 0 || py < 0 || px >= window.innerWidth || py >= window.innerHeight) continue;
    const hit = document.elementFromPoint(px, py);
    if (hit && bar.contains(hit)) return true;
    if (hit?.closest(".pane")) return false;
  }
  return false;
}
