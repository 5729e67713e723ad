// Places where features that come with other parts of the page plug into the
// pane interaction: the viewer, the Markdown editor, terminals, batch rename,
// and keeping a folder as a favourite. A hook that is not set makes its keys
// and menu items do nothing (menu items are then left out).

import type { FileEntry } from "../bridge/api.gen";
import type { Side, TabState } from "../model/state";
import type { PaneTab } from "../panes/paneview";
import type { ViewerAct } from "./keymap";

export interface InteractionHooks {
  openViewer?: (tab: PaneTab, side: Side, entry: FileEntry) => void;
  viewerOpen?: () => boolean;
  viewerClose?: () => void;
  viewerStep?: (delta: 1 | -1) => void;
  viewerAct?: (act: ViewerAct) => void;
  openMarkdown?: (path: string) => void;
  openTerminal?: (tab: PaneTab, side: Side) => void;
  /** Ctrl+`: close the active terminal of the tab when the panel is open, else open one. */
  toggleTerminal?: (tab: TabState) => void;
  terminalOpen?: () => boolean;
  terminalFont?: (delta: 1 | -1 | 0) => void;
  batchRename?: (tab: PaneTab, side: Side) => void;
  /** "Add to favourites": a session bookmark for a server folder, a global favourite otherwise. */
  rememberFolder?: (tab: PaneTab, side: Side, path: string) => Promise<void>;
}

export const hooks: InteractionHooks = {};
