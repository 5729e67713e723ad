// Compare and merge: folder compare mode, the diff tab and the merge dialog,
// wired at start-up.

import "./compare.css";
import { on } from "../bridge/runtime";
import { byId } from "../ui/dom";
import { reportError } from "../ui/status";
import { translate } from "../i18n";
import { showCompareProgress, toggleCompare, wireCompareMode } from "./comparemode";
import { diffMerge } from "./diffview";
import { openMerge, wireMergeDialog } from "./mergedialog";

export { exitCompare, renderCompare, startCompare } from "./comparemode";
export { openDiff } from "./diffview";
export { openMerge } from "./mergedialog";
export { mergeAi, tabHost } from "./slot";

export function wireCompare(): void {
  wireCompareMode();
  wireMergeDialog();
  diffMerge.open = (mine, theirs) => openMerge({ mine, theirs, status: translate("cmp.pickBase") });
  on("cmp:progress", showCompareProgress);
  const cmp = byId<HTMLButtonElement>("btnCompare");
  cmp.disabled = false;
  cmp.addEventListener("click", () => void toggleCompare().catch(reportError));
  const merge = byId<HTMLButtonElement>("btnMerge");
  merge.disabled = false;
  merge.addEventListener("click", () => openMerge());
}
