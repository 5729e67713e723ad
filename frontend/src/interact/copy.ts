// Copying entries: the one entry point every copy of the page goes through
// (F5, the context menu, drops on another pane), the keep-or-replace
// question, and files dropped onto a pane from the system.
//
// `runCopy` copies item by item through the simple copy calls for now; the
// copy engine with its progress dialog takes this function's place.

import { Download, LocalCopy, LocalList, RemoteList, Upload } from "../bridge/api.gen";
import { translate } from "../i18n";
import { reloadPane } from "../panes/panes";
import { baseName, joinPath, parentDir } from "../panes/paths";
import { optionalCall } from "../shell/backend";
import { showAlert } from "../shell/dialogs";
import { byId } from "../shell/dom";
import { messageOf } from "../shell/errortext";
import type { Side, TabState } from "../shell/state";
import { errorText, reportError, reportOk, setStatus } from "../shell/status";
import { planCopy, takenItems, type CopyMode } from "./conflicts";
import { within } from "./droplogic";
import { localIgnoresCase } from "./env";
import { sideFs } from "./sidefs";
import type { UndoOp } from "./undo";
import { pushUndo } from "./undoui";

type PaneTab = TabState & { panes: NonNullable<TabState["panes"]> };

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

/** "Copy n item(s) to: DIR" with "Add (keep existing)" and "Replace"; null when cancelled. */
export function askKeepOrReplace(count: number, dir: string): Promise<CopyMode | null> {
  const dialog = byId<HTMLDialogElement>("copyConfirmDialog");
  dialog.querySelector(".text")!.textContent = translate("copyc.text", { n: count });
  dialog.querySelector(".dir")!.textContent = dir;
  dialog.returnValue = "";
  if (!dialog.open) dialog.showModal();
  dialog.querySelector<HTMLButtonElement>('button[value="merge"]')!.focus();
  return new Promise((resolve) =>
    dialog.addEventListener(
      "close",
      () => resolve(dialog.returnValue === "merge" || dialog.returnValue === "replace" ? dialog.returnValue : null),
      { once: true },
    ),
  );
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

/** A copy that could never work locally: into itself, or onto itself. Empty when fine. */
async function preflight(job: CopyRequest): Promise<string> {
  if (!job.srcLocal || !job.dstLocal) return "";
  try {
    const verdict = await optionalCall<string | null>("CopyPreflight", [job.items, job.destDir], null);
    if (verdict !== null) return verdict ?? "";
  } catch (err) {
    return messageOf(err);
  }
  for (const item of job.items) {
    if (within(job.destDir, item)) return "copy.err.intoItself";
    if (parentDir(item) === job.destDir.replace(/[\\/]+$/, "") || parentDir(item) === job.destDir) return "copy.err.sameFile";
  }
  return "";
}

function copyOne(job: CopyRequest, item: string): Promise<void> {
  if (job.srcLocal && job.dstLocal) return LocalCopy(item, job.destDir);
  if (job.srcLocal) return Upload(job.dstConnID, item, job.destDir);
  return Download(job.srcConnID, item, job.destDir);
}

function showFailure(err: unknown): void {
  reportError(err);
  if (messageOf(err).includes("copy.err.")) void showAlert(errorText(err), "error");
}

/** The copy procedure: check, ask when names exist, copy, record the undo entry, list the target again. */
export async function runCopy(job: CopyRequest, reload: PaneRef | null): Promise<void> {
  if (job.items.length === 0) return;
  if (!job.srcLocal && !job.dstLocal) {
    reportError(translate("err.srvToSrv"));
    return;
  }
  const verdict = await preflight(job);
  if (verdict) {
    showFailure(verdict);
    return;
  }
  const names = await namesIn(job.dstLocal, job.dstConnID, job.destDir);
  const taken = names === null ? null : takenItems(job.items, names, job.dstLocal && localIgnoresCase);
  let mode: CopyMode = "replace";
  if (taken && taken.length > 0) {
    const answer = await askKeepOrReplace(job.items.length, job.destDir);
    if (!answer) return;
    mode = answer;
  }
  const plan = planCopy(job.items, taken, mode);
  setStatus(translate("status.copying", { n: plan.copy.length, dir: job.destDir }));

  const copied = new Set<string>();
  let failure: unknown = null;
  for (const item of plan.copy) {
    try {
      await copyOne(job, item);
      copied.add(item);
    } catch (err) {
      failure = err;
    }
  }

  // Only what this copy created may be taken back; a replaced file cannot be.
  const fresh = plan.fresh.filter((i) => copied.has(i));
  if (fresh.length > 0) {
    const ops: UndoOp[] = fresh.map((i) => {
      const path = joinPath(job.destDir, baseName(i));
      return job.dstLocal ? { k: "trash", path } : { k: "rmRemote", path };
    });
    pushUndo({
      label: translate("undo.lblCopy", { n: fresh.length }),
      tab: reload?.tab ?? null,
      sides: reload ? [reload.side] : [],
      local: job.dstLocal,
      connID: job.dstConnID,
      quietMissing: false,
      ops,
    });
  } else if (taken !== null && mode === "replace" && copied.size > 0) {
    pushUndo({
      label: translate("undo.lblCopy", { n: job.items.length }),
      tab: reload?.tab ?? null,
      sides: [],
      local: job.dstLocal,
      connID: job.dstConnID,
      quietMissing: false,
      ops: [],
      blocked: "undo.replaced",
    });
  }

  if (reload) await reloadPane(reload.tab, reload.side);
  if (failure !== null) showFailure(failure);
  else reportOk(translate("status.copied", { n: copied.size, dir: job.destDir }));
}

/**
 * Files dropped onto a pane from the system are copied into its folder one
 * by one. A name that exists there is never overwritten without asking: the
 * keep-or-replace question comes first, and "keep" leaves those files out.
 */
export async function copyDroppedFiles(tab: PaneTab, side: Side, paths: readonly string[]): Promise<void> {
  const dir = tab[side].dir;
  if (!dir || paths.length === 0) return;
  const fs = sideFs(tab, side);
  const names = await namesIn(fs.local, fs.connID, dir);
  const taken = names === null ? [] : takenItems(paths, names, fs.local && localIgnoresCase);
  let mode: CopyMode = "replace";
  if (taken.length > 0) {
    const answer = await askKeepOrReplace(paths.length, dir);
    if (!answer) return;
    mode = answer;
  }
  const { copy } = planCopy(paths, taken, mode);
  setStatus(translate("status.copying", { n: copy.length, dir }));
  let done = 0;
  let failure: unknown = null;
  for (const path of copy) {
    try {
      if (fs.local) await LocalCopy(path, dir);
      else await Upload(fs.connID, path, dir);
      done++;
    } catch (err) {
      failure = err;
    }
  }
  if (failure !== null) showFailure(failure);
  else reportOk(translate("status.copied", { n: done, dir }));
  await reloadPane(tab, side);
}
