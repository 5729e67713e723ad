// The tab operations the connection manager and the sidebar need. Tabs are
// the workbench's, which sits above these features, so the workbench fills
// this slot at start-up.

import type { Session } from "../bridge/api.gen";
import type { TabState } from "../model/state";

export interface TabOpeners {
  /** A new local tab; the connection manager closes. */
  openLocalTab(left: string, right: string, follow: boolean): Promise<unknown>;
  /** Connects and opens a session tab; rejects with the text to show when the connection fails. */
  openSessionTab(session: Session, password: string): Promise<unknown>;
  selectTab(tab: TabState): void;
}

const unset = (): never => {
  throw new Error("tab operations are not wired");
};

export const tabOpeners: TabOpeners = {
  openLocalTab: unset,
  openSessionTab: unset,
  selectTab: unset,
};
