// The page's working state: tabs, panes, settings. The backend keeps none of
// it; what must survive a restart is written through SaveTabs and SetUIScale.

import type { FileEntry, SidebarInfo } from "../bridge/api.gen";
import type { SavedTab } from "./savedtabs";
import { DEFAULT_UI, type UiSettings } from "./uisettings";

export type Side = "local" | "remote";

export type SortKey = "name" | "size" | "perm" | "date";

export interface SortSpec {
  key: SortKey;
  /** 1 ascending, −1 descending. */
  dir: 1 | -1;
}

export const DEFAULT_SORT: SortSpec = { key: "name", dir: 1 };

export interface PaneState {
  /** Current folder, as shown in the path bar; "" until the first listing. */
  dir: string;
  /** Rows as rendered: hidden-file filter and sorting applied. */
  entries: FileEntry[];
  /** The current entry: last clicked, moved to by keys, or chosen elsewhere. */
  sel: FileEntry | null;
  selPaths: Set<string>;
  /** Row index of the selection anchor, −1 when none. */
  lastIdx: number;
  sort: SortSpec;
  /** Invalidates running thumbnail loads. */
  thumbGen: number;
}

/** A saved connection as the page reads it. */
export interface Session {
  id?: string;
  name: string;
  host?: string;
  port?: number;
  user?: string;
  remotePath?: string;
  keyPath?: string;
  bookmarks?: string[];
}

export interface TabState {
  /** "t" and six random base-36 characters. */
  id: string;
  /** Connection id of a session tab; "" for local, diff and Markdown tabs. */
  connID: string;
  /** Session tabs: the saved session. Others: only the name the tab shows. */
  session: Session;
  view: HTMLElement;
  local: PaneState;
  remote: PaneState;
  focus: Side;
  follow: boolean;
  cmp: unknown;
  /** The tab's terminals in the order of the panel's strip (the terminal feature owns their type). */
  terms: unknown[];
  /** The backend id of the terminal the panel shows for this tab; "" for none. */
  activeTerm: string;
  isDiff: boolean;
  isMd: boolean;
  onClose?: () => unknown;
  /** Asked before the tab closes (unsaved changes); false keeps it open. */
  mayClose?: () => Promise<boolean>;
  /**
   * The two panes' view parts, absent in diff and Markdown tabs. The panes
   * feature owns their type (`PaneTab` in panes/paneview.ts).
   */
  panes?: Readonly<Record<Side, object>>;
  /**
   * A session tab that is not connected (its reconnect at start-up failed):
   * what it is saved as, and why it is not connected. It has no panes and
   * offers to log in again.
   */
  offline?: { saved: SavedTab; reason: string };
}

export const page = {
  tabs: [] as TabState[],
  current: null as TabState | null,
  ui: { ...DEFAULT_UI } as UiSettings,
  /** Folder key → "tiles" (GetViewModes). */
  tileMap: new Map<string, string>(),
  sessions: [] as Session[],
  favourites: [] as string[],
  sidebar: { places: [], volumes: [] } as SidebarInfo,
  home: "",
};

export function newPaneState(): PaneState {
  return { dir: "", entries: [], sel: null, selPaths: new Set(), lastIdx: -1, sort: { ...DEFAULT_SORT }, thumbGen: 0 };
}

export function newTabId(): string {
  let id = "t";
  for (let i = 0; i < 6; i++) id += Math.floor(Math.random() * 36).toString(36);
  return id;
}

/** True when the side shows the local file system: the left pane, or any pane of a tab without connection. */
export function isLocalSide(tab: TabState, side: Side): boolean {
  return side === "local" || !tab.connID;
}

export function otherSide(side: Side): Side {
  return side === "local" ? "remote" : "local";
}
