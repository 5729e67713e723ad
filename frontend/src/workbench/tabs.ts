// The tab list: opening, selecting and closing tabs, the tab strip, and the
// debounced write of the open tabs.

import { LocalHome, SaveTabs, type Session as SavedSession } from "../bridge/api.gen";
import { connectSession, type ConnectOptions } from "../connect/sessiontabs";
import { translate } from "../i18n";
import { listLeft, listRight, setFocus } from "../panes/panes";
import { createTabView, localTabName } from "./tabview";
import { optionalCall } from "../ui/backend";
import { closeConnectionManager, openConnectionManager } from "../connect/manager";
import { debounce } from "../ui/debounce";
import { byId, el } from "../ui/dom";
import { serializeSavedTabs, type SavedTab } from "../model/savedtabs";
import { newPaneState, newTabId, page, type TabState } from "../model/state";
import { reportOk, setStatus } from "../ui/status";

type PaneTab = TabState & { panes: NonNullable<TabState["panes"]> };

const SAVE_DELAY_MS = 400;

function savedTabs(): SavedTab[] {
  return page.tabs
    .filter((t) => !t.isDiff && !t.isMd)
    .map((t) => ({
      local: !t.connID,
      sessionId: t.connID ? t.session.id ?? "" : "",
      localDir: t.local.dir,
      remoteDir: t.remote.dir,
      follow: !t.connID && t.follow,
    }));
}

/** Writes the open tabs once a burst of changes has settled; a failed write is ignored. */
export const saveTabsSoon = debounce(() => {
  SaveTabs(serializeSavedTabs(savedTabs())).catch(() => {});
}, SAVE_DELAY_MS);

/**
 * A new local tab with both panes on the local file system. A folder that
 * cannot be listed any more (a restored tab whose folder was removed) leaves
 * that pane on the home folder instead of empty.
 */
export async function openLocalTab(left: string, right: string, follow: boolean): Promise<TabState> {
  const tab: TabState = {
    id: newTabId(),
    connID: "",
    session: { name: localTabName() },
    view: null as unknown as HTMLElement,
    local: newPaneState(),
    remote: newPaneState(),
    focus: "remote",
    follow,
    cmp: null,
    terms: {},
    activeTermKind: "",
    isDiff: false,
    isMd: false,
  };
  createTabView(tab, true);
  byId("views").append(tab.view);
  page.tabs.push(tab);
  selectTab(tab);
  closeConnectionManager();
  reportOk(translate("status.localFM"));

  const t = tab as PaneTab;
  if (!page.home) page.home = await LocalHome().catch(() => "");
  if (!(await listLeft(t, left || page.home)) && !t.local.dir) await listLeft(t, page.home);
  if (!(await listRight(t, right || page.home)) && !t.remote.dir) await listRight(t, page.home);
  saveTabsSoon();
  return tab;
}

export interface SessionTabOptions extends ConnectOptions {
  /** Folder of the left pane; "" = home. */
  localDir?: string;
}

/**
 * Connects and opens a session tab: the left pane on the local folder, the
 * right pane on the session's remote path ("" = the server's home). A failed
 * connection creates no tab and rejects with the text to show.
 */
export async function openSessionTab(session: SavedSession, password: string, options: SessionTabOptions = {}): Promise<TabState> {
  setStatus(translate("status.connecting", { host: session.host }));
  const connID = await connectSession(session, password, options);
  const tab: TabState = {
    id: newTabId(),
    connID,
    session: { ...session, bookmarks: [...(session.bookmarks ?? [])] },
    view: null as unknown as HTMLElement,
    local: newPaneState(),
    remote: newPaneState(),
    focus: "remote",
    follow: false,
    cmp: null,
    terms: {},
    activeTermKind: "",
    isDiff: false,
    isMd: false,
  };
  createTabView(tab, false);
  byId("views").append(tab.view);
  page.tabs.push(tab);
  selectTab(tab);
  reportOk(translate("status.connected", { name: session.name }));

  const t = tab as PaneTab;
  if (!page.home) page.home = await LocalHome().catch(() => "");
  const left = options.localDir || page.home;
  if (!(await listLeft(t, left)) && !t.local.dir) await listLeft(t, page.home);
  // A start folder that is gone on the server leaves the pane on the server's home.
  if (!(await listRight(t, session.remotePath)) && !t.remote.dir && session.remotePath) await listRight(t, "");
  saveTabsSoon();
  return tab;
}

export function selectTab(tab: TabState): void {
  page.current = tab;
  for (const t of page.tabs) t.view.hidden = t !== tab;
  renderTabBar();
  setFocus(tab, tab.focus || "remote");
}

export async function closeTab(tab: TabState): Promise<void> {
  try {
    await tab.onClose?.();
  } catch {
    // A failing hook must not keep the tab open.
  }
  if (tab.connID) await optionalCall("Disconnect", [tab.connID], null).catch(() => null);
  const at = page.tabs.indexOf(tab);
  if (at < 0) return;
  page.tabs.splice(at, 1);
  tab.view.remove();
  if (page.current === tab) {
    page.current = null;
    const last = page.tabs[page.tabs.length - 1];
    if (last) selectTab(last);
  }
  if (page.tabs.length === 0) {
    renderTabBar();
    byId("focusHint").textContent = "";
    openConnectionManager();
  }
  saveTabsSoon();
}

export function renderTabBar(): void {
  const strip = byId("tabs");
  const items = page.tabs.map((tab) => {
    const item = el("div", tab === page.current ? "tab active" : "tab");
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
  for (const tab of page.tabs) if (!tab.connID && !tab.isDiff && !tab.isMd) tab.session.name = localTabName();
  renderTabBar();
  if (page.current) setFocus(page.current, page.current.focus);
}
