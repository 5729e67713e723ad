// `undoLast`: reverses the newest entry of the undo stack through the
// backend's undo steps.

import { LocalTrash, UndoMove, UndoRemoveRemote, UndoRmdir } from "../bridge/api.gen";
import { translate } from "../i18n";
import { reloadPane } from "../panes/panes";
import { askConfirm } from "../ui/dialogs";
import { page } from "../model/state";
import { alertError, reportOk } from "../ui/status";
import { remoteDeletions, runSteps, undoStack, type UndoEntry, type UndoOp } from "../model/undo";
import { hasPanes } from "../panes/paneview";

function runOp(entry: UndoEntry, op: UndoOp): Promise<string> {
  const conn = entry.local ? "" : entry.connID;
  switch (op.k) {
    case "move": {
      const local = op.local ?? entry.local;
      return UndoMove(local ? "" : entry.connID, local, op.from, op.to);
    }
    case "rmdir":
      return UndoRmdir(conn, entry.local, op.path);
    case "trash":
      return LocalTrash(op.path).then((r) => r?.status ?? "");
    case "rmRemote":
      return UndoRemoveRemote(conn, op.path);
  }
}

export async function undoLast(): Promise<void> {
  const entry = undoStack.pop();
  if (!entry) {
    reportOk(translate("undo.nothing"));
    return;
  }
  if (entry.blocked) {
    await alertError(translate(entry.blocked, { what: entry.label }));
    return;
  }
  const remote = remoteDeletions(entry);
  if (remote > 0 && !(await askConfirm(translate("undo.confirmRemote", { n: remote })))) {
    undoStack.push(entry);
    return;
  }
  const skipped = await runSteps(entry, (op) => runOp(entry, op));
  const tab = entry.tab;
  if (tab && page.tabs.includes(tab) && hasPanes(tab)) {
    for (const side of new Set(entry.sides)) await reloadPane(tab, side);
  }
  if (skipped > 0) await alertError(translate("undo.partial", { what: entry.label, n: skipped }));
  else reportOk(translate("undo.done", { what: entry.label }));
}
