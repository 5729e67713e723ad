// Places where features that come with other parts of the page plug into the
// pane interaction: the viewer, the Markdown editor, terminals, batch rename,
// and the copy dialog. A hook that is not set makes its
// keys and menu items do nothing (menu items are then left out).

import type { FileEntry } from "../bridge/api.gen";
import type { Side, TabState } from "../model/state";

type PaneTab = TabState & { panes: NonNullable<TabState["panes"]> };

export interface InteractionHooks {
  openViewer?: (tab: PaneTab, side: Side, entry: FileEntry) => void;
  viewerOpen?: () => boolean;
  viewerClose?: () => void;
  viewerStep?: (delta: 1 | -1) => void;
  openMarkdown?: (path: string) => void;
  openTerminal?: (tab: PaneTab, side: Side) => void;
  /** Ctrl+`: close the active terminal of the tab when the panel is open, else open one. */
  toggleTerminal?: (tab: TabState) => void;
  terminalOpen?: () => boolean;
  terminalFont?: (delta: 1 | -1 | 0) => void;
  batchRename?: (tab: PaneTab, side: Side) => void;
  /** The copy dialog is open and its copy has finished (Close enabled). */
  copyDialogFinished?: () => boolean;
  closeCopyDialog?: () => void;
}

export const hooks: InteractionHooks = {};
