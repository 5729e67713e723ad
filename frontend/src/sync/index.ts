// One-way sync: the dialog, its filter tab, the folder tree and the skipped
// report, wired at start-up.

import "./sync.css";
import { on } from "../bridge/runtime";
import { byId } from "../ui/dom";
import { readForm, resetPlan, showScanning, showSyncProgress, wireSyncDialog } from "./dialog";
import { runExclusionSearch, wireFilterEditor } from "./filtereditor";
import { wireSkipped } from "./skipped";
import { openTree, wireTree } from "./tree";

export { openSyncDialog, syncRunning } from "./dialog";

export function wireSync(): void {
  wireSyncDialog();
  wireFilterEditor(resetPlan);
  wireSkipped();
  wireTree(() => {
    resetPlan();
    runExclusionSearch();
  });
  byId("syncTreeOpen").addEventListener("click", () => {
    const f = readForm();
    void openTree(f.dir, f.srcPath, (text) => (byId("syncStatus").textContent = text));
  });
  on("sync:progress", (payload: unknown) => showSyncProgress(payload));
  on("sync:scanning", (payload: unknown) => showScanning(payload));
}
