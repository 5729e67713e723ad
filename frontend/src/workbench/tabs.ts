// The tab list: opening, restoring, selecting and closing tabs, the tab
// strip, and the debounced write of the open tabs.

import { LocalHome, SaveTabs, Disconnect, GetTabs, type Session as SavedSession } from "../bridge/api.gen";
import { openConnectionManager, openConnectionManagerFor, closeConnectionManager } from "../connect/manager";
import { sessionTabPlan } from "../connect/model";
import { savedSessions, storedPassword } from "../connect/sessions";
import { connectSession, passwordOrManager } from "../connect/sessiontabs";
import { tabOpeners } from "../connect/tabslot";
import { translate } from "../i18n";
import { events } from "../model/events";
import { parseSavedTabs, serializeSavedTabs, type SavedTab } from "../model/savedtabs";
import { newPaneState, newTabId, page, type TabState } from "../model/state";
import { currentDrag, DRAG_TYPE } from "../panes/drag";
import { listLeft, listRight, setFocus } from "../panes/panes";
import type { PaneTab } from "../panes/paneview";
import { debounce } from "../ui/debounce";
import { byId, el } from "../ui/dom";
import { errorText, reportOk, setStatus } from "../ui/status";
import { closeTabTerminals, showTabTerminal } from "../terminal";
import { createTabView, localTabName } from "./tabview";

const SAVE_DELAY_MS = 400;

function savedTabs(): SavedTab[] {
  return page.tabs
    .filter((t) => !t.isDiff && !t.isMd)
    .map((t) =>
      t.offline
        ? t.offline.saved
        : {
            local: !t.connID,
            sessionId: t.connID ? t.session.id ?? "" : "",
            localDir: t.local.dir,
            remoteDir: t.remote.dir,
            follow: !t.connID && t.follow,
          },
    );
}

/** Writes the open tabs once a burst of changes has settled; a failed write is ignored. */
export const saveTabsSoon = debounce(() => {
  SaveTabs(serializeSavedTabs(savedTabs())).catch(() => {});
}, SAVE_DELAY_MS);

export function newTab(fields: Partial<TabState> & Pick<TabState, "session">): TabState {
  return {
    id: newTabId(),
    connID: "",
    view: null as unknown as HTMLElement,
    local: newPaneState(),
    remote: newPaneState(),
    focus: "remote",
    follow: false,
    cmp: null,
    terms: [],
    activeTerm: "",
    isDiff: false,
    isMd: false,
    ...fields,
  };
}

/** Puts a new tab into the list (in place of `replace` when given) and makes it current. */
export function addTab(tab: TabState, replace?: TabState): void {
  const at = replace ? page.tabs.indexOf(replace) : -1;
  if (replace && at >= 0) {
    page.tabs.splice(at, 1, tab);
    replace.view.remove();
  } else page.tabs.push(tab);
  byId("views").append(tab.view);
  selectTab(tab);
  events.emit("tabs:changed");
}

/**
 * A new local tab with both panes on the local file system. A folder that
 * cannot be listed any more (a restored tab whose folder was removed) leaves
 * that pane on the home folder instead of empty.
 */
export async function openLocalTab(left: string, right: string, follow: boolean): Promise<TabState> {
  const tab = newTab({ session: { name: localTabName() }, follow });
  createTabView(tab, true);
  addTab(tab);
  closeConnectionManager();
  reportOk(translate("status.localFM"));

  const t = tab as PaneTab;
  if (!page.home) page.home = await LocalHome().catch(() => "");
  if (!(await listLeft(t, left || page.home)) && !t.local.dir) await listLeft(t, page.home);
  if (!(await listRight(t, right || page.home)) && !t.remote.dir) await listRight(t, page.home);
  saveTabsSoon();
  return tab;
}

export interface SessionTabOptions {
  /** Folder of the left pane; "" = home. */
  localDir?: string;
}

/**
 * Connects and opens a session tab: the left pane on the local folder, the
 * right pane on the session's remote path ("" = the server's home). A failed
 * connection creates no tab and rejects with the text to show. The new tab
 * takes the place of a tab of the same session that waits to log in again.
 */
export async function openSessionTab(session: SavedSession, password: string, options: SessionTabOptions = {}): Promise<TabState> {
  setStatus(translate("status.connecting", { host: session.host }));
  const connID = await connectSession(session, password);
  const waiting = page.tabs.find((t) => t.offline && t.session.id === session.id);
  const tab = newTab({ connID, session: { ...session, bookmarks: [...(session.bookmarks ?? [])] } });
  createTabView(tab, false);
  addTab(tab, waiting);
  reportOk(translate("status.connected", { name: session.name }));

  const t = tab as PaneTab;
  if (!page.home) page.home = await LocalHome().catch(() => "");
  const left = options.localDir || waiting?.offline?.saved.localDir || page.home;
  if (!(await listLeft(t, left)) && !t.local.dir) await listLeft(t, page.home);
  // A start folder that is gone on the server leaves the pane on the server's home.
  if (!(await listRight(t, session.remotePath)) && !t.remote.dir && session.remotePath) await listRight(t, "");
  saveTabsSoon();
  return tab;
}

// ---- session tabs that could not connect ----

function drawOffline(tab: TabState): void {
  const reason = tab.offline?.reason ?? "";
  const box = el("div", "offline-box");
  const text = el("p", "offline-reason", translate("tab.offline", { name: tab.session.name, reason }));
  const again = el("button", "primary relogin", translate("tab.relogin"));
  again.addEventListener("click", () => void logInAgain(tab));
  box.append(text, again);
  tab.view.replaceChildren(box);
}

/** A session tab that stays in the list (and in the saved tabs) while it cannot connect, saying why. */
function openOfflineTab(saved: SavedTab, session: SavedSession, reason: string): TabState {
  const tab = newTab({ session: { ...session, bookmarks: [...(session.bookmarks ?? [])] }, offline: { saved, reason } });
  tab.view = el("div", "view offline-view");
  drawOffline(tab);
  addTab(tab);
  return tab;
}

/** "Log in again": with the stored password or key at once, otherwise through the connection manager. */
async function logInAgain(tab: TabState): Promise<void> {
  const saved = tab.offline?.saved;
  const session = savedSessions().find((s) => s.id === tab.session.id);
  if (!saved || !session) {
    if (tab.session.id) await openConnectionManagerFor(tab.session.id);
    return;
  }
  const password = await passwordOrManager(session);
  if (password === null) return;
  try {
    await openSessionTab({ ...session, remotePath: saved.remoteDir || session.remotePath }, password, { localDir: saved.localDir });
  } catch (err) {
    if (!page.tabs.includes(tab) || !tab.offline) return;
    tab.offline.reason = errorText(err);
    drawOffline(tab);
    setStatus(tab.offline.reason, "err");
  }
}

/**
 * Reopens one saved session tab at start-up, asking about an unknown or
 * changed server key like every other connect. A deleted session is skipped;
 * a tab that cannot connect stays, says why and offers to log in again.
 */
async function restoreSessionTab(saved: SavedTab): Promise<boolean> {
  const plan = sessionTabPlan(saved, savedSessions());
  if (!plan) return false;
  const password = await storedPassword(plan.session);
  if (!password && !plan.session.keyPath) {
    openOfflineTab(saved, plan.session, translate("err.noStoredPassword"));
    return true;
  }
  try {
    await openSessionTab(plan.session, password, { localDir: plan.localDir });
  } catch (err) {
    openOfflineTab(saved, plan.session, errorText(err));
  }
  return true;
}

/** The saved tabs, in order; answers how many were opened. */
export async function restoreTabs(): Promise<number> {
  let text = "";
  try {
    text = await GetTabs();
  } catch {
    return 0;
  }
  let opened = 0;
  for (const saved of parseSavedTabs(text)) {
    try {
      if (saved.local) {
        await openLocalTab(saved.localDir, saved.remoteDir, saved.follow);
        opened++;
      } else if (await restoreSessionTab(saved)) opened++;
    } catch {
      // A failing element is skipped; the others still open.
    }
  }
  return opened;
}

// ---- selecting and closing ----

/** Makes a tab of the list current; a tab that was closed meanwhile is never shown again. */
export function selectTab(tab: TabState): void {
  if (!page.tabs.includes(tab)) return;
  page.current = tab;
  for (const t of page.tabs) t.view.hidden = t !== tab;
  showTabTerminal(tab);
  renderTabBar();
  setFocus(tab, tab.focus || "remote");
}

/**
 * Closes a tab; a tab with unsaved changes asks first. It leaves the tab bar at once (a current tab hands over to
 * the last one), so nothing can act on it any more; then its hook runs and
 * its connection ends. A second close of the same tab does nothing.
 */
export async function closeTab(tab: TabState): Promise<void> {
  if (!page.tabs.includes(tab)) return;
  if (tab.mayClose && !(await tab.mayClose())) return;
  const at = page.tabs.indexOf(tab);
  if (at < 0) return;
  page.tabs.splice(at, 1);
  tab.view.remove();
  closeTabTerminals(tab);
  if (page.current === tab) {
    page.current = null;
    const last = page.tabs[page.tabs.length - 1];
    if (last) selectTab(last);
  }
  renderTabBar();
  if (page.tabs.length === 0) {
    byId("focusHint").textContent = "";
    void openConnectionManager();
  }
  events.emit("tabs:changed");
  try {
    await tab.onClose?.();
  } catch {
    // A failing hook must not keep the tab open.
  }
  if (tab.connID) await Disconnect(tab.connID).catch(() => {});
}

export function renderTabBar(): void {
  const strip = byId("tabs");
  const items = page.tabs.map((tab) => {
    const item = el("div", tab === page.current ? "tab active" : "tab");
    if (tab.offline) item.classList.add("offline");
    item.dataset.tab = tab.id;
    const name = el("span", "name", tab.session.name);
    const close = el("span", "x", "✕");
    close.title = translate("tab.close");
    item.append(name, close);
    item.addEventListener("click", (ev) => {
      if ((ev.target as Element).closest(".x")) void closeTab(tab);
      else if (tab !== page.current) selectTab(tab);
    });
    return item;
  });
  strip.replaceChildren(...items);
  strip.querySelector(".tab.active")?.scrollIntoView({ block: "nearest", inline: "nearest" });
}

/** After a language change: local tabs are called "Local" in the new language. */
export function relabelLocalTabs(): void {
  for (const tab of page.tabs) if (!tab.connID && !tab.offline && !tab.isDiff && !tab.isMd) tab.session.name = localTabName();
  for (const tab of page.tabs) if (tab.offline) drawOffline(tab);
  renderTabBar();
  if (page.current) setFocus(page.current, page.current.focus);
}

const TAB_SWITCH_MS = 600;

/** Holding a drag over another tab's name makes that tab current, so rows can go between tabs. */
function wireTabSwitching(): void {
  const strip = byId("tabs");
  let timer: ReturnType<typeof setTimeout> | null = null;
  let pending = "";
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    pending = "";
  };
  const hover = (ev: DragEvent) => {
    if (!ev.dataTransfer?.types.includes(DRAG_TYPE) || !currentDrag()) return;
    const id = (ev.target as Element).closest<HTMLElement>(".tab")?.dataset.tab ?? "";
    const tab = page.tabs.find((t) => t.id === id);
    if (!tab || tab === page.current) return cancel();
    if (pending === id) return;
    cancel();
    pending = id;
    timer = setTimeout(() => {
      timer = null;
      pending = "";
      if (page.tabs.includes(tab) && currentDrag()) selectTab(tab);
    }, TAB_SWITCH_MS);
  };
  strip.addEventListener("dragenter", hover);
  strip.addEventListener("dragover", hover);
  strip.addEventListener("dragleave", (ev) => {
    if (ev.relatedTarget instanceof Node && strip.contains(ev.relatedTarget)) return;
    cancel();
  });
  strip.addEventListener("drop", cancel);
}

/** The tab operations other features reach through their slots, the saving of tabs, and drags over the strip. */
export function wireTabs(): void {
  tabOpeners.openLocalTab = openLocalTab;
  tabOpeners.openSessionTab = openSessionTab;
  tabOpeners.selectTab = selectTab;
  events.on("pane:listed", () => saveTabsSoon());
  events.on("tabs:changed", () => saveTabsSoon());
  wireTabSwitching();
}
