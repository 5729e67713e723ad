// Copy and move: the copy dialog's wiring at start-up.

import "./copy.css";
import { on } from "../bridge/runtime";
import { hooks } from "../interact/hooks";
import { closeCopyDialog, copyDialogFinished, showProgress, wireCopyDialog } from "./dialog";

export { formatBytes, formatEta } from "./format";
export { moveIntoFolder } from "./move";

export function wireCopy(): void {
  wireCopyDialog();
  on("copy:progress", (payload: unknown) => showProgress(payload));
  // Mod+Z first closes a finished copy dialog, then undoes.
  hooks.copyDialogFinished = copyDialogFinished;
  hooks.closeCopyDialog = closeCopyDialog;
}
