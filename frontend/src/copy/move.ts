// Entries dragged onto a folder row of their own pane move into it by
// renaming: no question, no progress dialog, one undo entry.

import { MoveInto, type FileEntry } from "../bridge/api.gen";
import { translate } from "../i18n";
import { takenItems } from "./conflicts";
import { entriesForFolder } from "../panes/paths";
import { sideFs } from "../panes/sidefs";
import { pushUndo } from "../model/undo";
import { reloadPane } from "../panes/panes";
import { page, type Side, type TabState } from "../model/state";
import { reportError, setStatus } from "../ui/status";
import { copySucceeded, moveUndoSteps } from "./model";
import { summaryText } from "../ui/summary";
import { hasPanes } from "../panes/paneview";

/** Moves entries of a pane into `folder` on the same side; `alsoReload` is a second pane of the tab that shows the folder. */
export async function moveIntoFolder(tab: TabState, side: Side, dragged: readonly FileEntry[], folder: string, alsoReload?: Side): Promise<void> {
  const entries = entriesForFolder(dragged, folder, true);
  if (entries.length === 0) return;
  const fs = sideFs(tab, side);
  const items = entries.map((e) => e.path);
  // Which names the folder holds already: those items stay where they are,
  // and their undo step must not carry the folder's own file away.
  let taken: string[] | null = null;
  try {
    taken = takenItems(items, (await fs.list(folder)).map((e) => e.name), fs.ignoresCase);
  } catch {
    taken = null;
  }
  let summary: string;
  try {
    summary = String((await MoveInto(fs.connID, items, folder, fs.local)) ?? "");
  } catch (err) {
    reportError(err);
    return;
  }
  pushUndo({
    label: translate("undo.lblMove", { n: entries.length }),
    tab,
    sides: alsoReload ? [side, alsoReload] : [side],
    local: fs.local,
    connID: fs.connID,
    // Items the move skipped, or that were deleted since, are no reason to complain.
    quietMissing: true,
    ops: moveUndoSteps(items, folder, taken),
  });
  setStatus(translate("status.moved", { summary: summaryText(summary) }), copySucceeded(summary) ? "ok" : "err");
  if (page.tabs.includes(tab) && hasPanes(tab)) {
    await reloadPane(tab, side);
    if (alsoReload) await reloadPane(tab, alsoReload);
  }
}
