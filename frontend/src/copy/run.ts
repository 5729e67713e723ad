// Copying entries: the one entry point every copy of the page goes through
// (F5, the context menu, drops on another pane), and files dropped onto a
// pane from the system.

import { CopyItems, CopyPreflight, LocalList, RemoteList } from "../bridge/api.gen";
import { askKeepOrReplace } from "./confirm";
import { copyDialogRunning, finishCopyDialog, openCopyDialog } from "./dialog";
import { copyFailure, copySucceeded, copyUndo, modeFor } from "./model";
import { translate } from "../i18n";
import { reloadPane } from "../panes/panes";
import { showAlert } from "../ui/dialogs";
import { messageOf } from "../ui/errortext";
import { page, type Side } from "../model/state";
import { errorText, reportError, setStatus } from "../ui/status";
import { takenItems, type CopyMode } from "./conflicts";
import { localIgnoresCase } from "../ui/env";
import { sideFs } from "../panes/sidefs";
import { pushUndo } from "../model/undo";
import { hasPanes, type PaneTab } from "../panes/paneview";


export interface CopyRequest {
  /** Connection of the source and the target; "" for the local disk. */
  srcConnID: string;
  dstConnID: string;
  items: string[];
  destDir: string;
  srcLocal: boolean;
  dstLocal: boolean;
}

export interface PaneRef {
  tab: PaneTab;
  side: Side;
}

/** Names of a folder's entries, or null when it cannot be listed. */
async function namesIn(local: boolean, connID: string, dir: string): Promise<string[] | null> {
  try {
    const list = local ? await LocalList(dir) : await RemoteList(connID, dir);
    return (list ?? []).map((e) => e.name);
  } catch {
    return null;
  }
}

/** A copy between local folders that could never work (into itself, onto itself): its code, or "". */
async function preflight(job: CopyRequest): Promise<string> {
  if (!job.srcLocal || !job.dstLocal) return "";
  try {
    return (await CopyPreflight(job.items, job.destDir)) ?? "";
  } catch (err) {
    return messageOf(err) || "error";
  }
}

/**
 * The copy procedure: the local safety check, the keep-or-replace question
 * when names exist in the target, the engine's job under the progress
 * dialog, the undo entry, and a fresh listing of `reload`.
 */
export async function runCopy(job: CopyRequest, reload: PaneRef | null): Promise<void> {
  if (job.items.length === 0) return;
  // One copy at a time; its dialog is in front until it ends.
  if (copyDialogRunning()) {
    reportError(translate("copy.busy"));
    return;
  }
  if (!job.srcLocal && !job.dstLocal) {
    reportError(translate("err.srvToSrv"));
    return;
  }
  const verdict = await preflight(job);
  if (verdict) {
    reportError(verdict);
    await showAlert(errorText(verdict), "error");
    return;
  }

  const names = await namesIn(job.dstLocal, job.dstConnID, job.destDir);
  const fold = job.dstLocal && localIgnoresCase;
  const taken = names === null ? null : takenItems(job.items, names, fold);
  const decision = modeFor(taken);
  let mode: CopyMode = decision.mode;
  if (decision.ask) {
    const answer = await askKeepOrReplace(job.items.length, job.destDir);
    if (!answer) return;
    mode = answer;
  }

  const run = openCopyDialog();
  let summary = "";
  let failure: string | null = null;
  try {
    summary = String((await CopyItems({ ...job, mode })) ?? "");
  } catch (err) {
    const f = copyFailure(err, errorText);
    failure = f.text;
    reportError(f.text);
    if (f.noWrite) void showAlert(f.text, "err");
  }

  // Listed again: only what now stands under a new name is the copy's to take back.
  const present = failure === null && taken !== null ? await namesIn(job.dstLocal, job.dstConnID, job.destDir) : null;
  const after = present === null ? null : takenItems(job.items, present, fold);
  const undo = copyUndo(job.items, job.destDir, job.dstLocal, mode, taken, after, failure !== null);
  const base = {
    tab: reload?.tab ?? null,
    sides: reload ? [reload.side] : [],
    local: job.dstLocal,
    connID: job.dstConnID,
    quietMissing: false,
  };
  if (undo.kind === "blocked")
    pushUndo({ ...base, label: translate("undo.lblCopy", { n: undo.count }), ops: [], blocked: "undo.replaced" });
  else if (undo.kind === "steps") pushUndo({ ...base, label: translate("undo.lblCopy", { n: undo.ops.length }), ops: undo.ops });

  // The entry is on the stack before the dialog ends, so the Mod+Z that
  // closes the finished dialog undoes this copy and not the one before.
  if (failure !== null) finishCopyDialog(run, failure, false);
  else {
    const ok = copySucceeded(summary);
    const line = translate("copy.done", { summary });
    setStatus(line, ok ? "ok" : "err");
    finishCopyDialog(run, line, ok);
  }
  if (reload && page.tabs.includes(reload.tab) && hasPanes(reload.tab)) await reloadPane(reload.tab, reload.side);
}

/**
 * Files dropped onto a pane from the system are copied into its folder. A name
 * that exists there is never overwritten without asking: the keep-or-replace
 * question comes first, and "keep" leaves those files out.
 */
export async function copyDroppedFiles(tab: PaneTab, side: Side, paths: readonly string[]): Promise<void> {
  const dir = tab[side].dir;
  if (!dir || paths.length === 0) return;
  const fs = sideFs(tab, side);
  // The same way as every other copy: the engine asks before replacing, and copies
  // in merge mode when the target's names cannot be read, so nothing is overwritten unasked.
  await runCopy(
    { srcConnID: "", dstConnID: fs.connID, items: [...paths], destDir: dir, srcLocal: true, dstLocal: fs.local },
    { tab, side },
  );
}
