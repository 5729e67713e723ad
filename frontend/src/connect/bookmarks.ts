// Bookmarks of a session: the favourites menu of a server pane. The list
// lives in the saved session; every answer of the backend replaces the
// page's copies (the saved sessions and the open tabs of that session).

import { AddBookmark, RemoveBookmark } from "../bridge/api.gen";
import { translate } from "../i18n";
import { listRight } from "../panes/panes";
import { byId } from "../ui/dom";
import { showMenu, type MenuItem } from "../ui/menu";
import { page, type TabState } from "../model/state";
import { reportError, reportOk } from "../ui/status";
import type { PaneTab } from "../panes/paneview";


function keep(sessionId: string, bookmarks: string[] | null): void {
  const list = bookmarks ?? [];
  for (const s of page.sessions) if (s.id === sessionId) s.bookmarks = [...list];
  for (const t of page.tabs) if (t.connID && t.session.id === sessionId) t.session.bookmarks = [...list];
}

/** Adds a server folder to the bookmarks of the tab's session. */
export async function addSessionBookmark(tab: TabState, path: string): Promise<void> {
  const id = tab.session.id;
  if (!id || !path) return;
  try {
    keep(id, await AddBookmark(id, path));
    reportOk(translate("status.favAdded", { path }));
  } catch (err) {
    reportError(err);
  }
}

async function removeSessionBookmark(tab: TabState, path: string): Promise<boolean> {
  const id = tab.session.id;
  if (!id) return false;
  try {
    keep(id, await RemoveBookmark(id, path));
    reportOk(translate("status.favRemoved"));
    return true;
  } catch (err) {
    reportError(err);
    return false;
  }
}

/** The "★" menu of a session tab's server pane, at (x, y). */
export function sessionBookmarkMenu(tab: PaneTab, x: number, y: number): void {
  const menu = byId("bmMenu");
  const marks = tab.session.bookmarks ?? [];
  const items: MenuItem[] = [];
  if (marks.length === 0) items.push({ label: translate("menu.noFavs") });
  for (const path of marks) {
    items.push({
      label: "📁 " + path,
      run: () => void listRight(tab, path),
      onRemove: () =>
        void removeSessionBookmark(tab, path).then((ok) => {
          if (ok) sessionBookmarkMenu(tab, x, y);
        }),
    });
  }
  const dir = tab.remote.dir;
  items.push({ sep: true }, { label: translate("menu.rememberPath"), run: () => void addSessionBookmark(tab, dir) });
  // Offered whenever there are bookmarks, so a stale entry can always be cleared from here.
  if (marks.length) items.push({ label: translate("menu.removePath"), danger: true, run: () => void removeSessionBookmark(tab, dir) });
  showMenu(menu, items, x, y);
  menu.dataset.owner = `${tab.id}:remote`;
}
