// Copy and move: the copy dialog's wiring at start-up.

import "./copy.css";
import { on } from "../bridge/runtime";
import { showProgress, wireCopyDialog } from "./dialog";

export { formatBytes, formatEta } from "./format";
export { closeCopyDialog, copyDialogFinished, copyDialogRunning } from "./dialog";
export { moveIntoFolder } from "./move";
export { copyDroppedFiles, runCopy, type CopyRequest, type PaneRef } from "./run";

export function wireCopy(): void {
  wireCopyDialog();
  on("copy:progress", (payload: unknown) => showProgress(payload));
}
