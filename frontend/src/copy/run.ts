// Copying entries: the one entry point every copy of the page goes through
// (F5, the context menu, drops on another pane), and files dropped onto a
// pane from the system.

import { CopyItems, CopyPreflight, DirSize, LocalDelete, LocalList, LocalTrash, RemoteDelete, RemoteList, type FileEntry } from "../bridge/api.gen";
import { askKeepOrReplace } from "./confirm";
import { copyDialogRunning, finishCopyDialog, openCopyDialog } from "./dialog";
import { copyFailure, copySucceeded, copyUndo, fileArrived, foldersMayGo, modeFor, moveCandidates, treeArrived } from "./model";
import { translate } from "../i18n";
import { reloadPane } from "../panes/panes";
import { showAlert } from "../ui/dialogs";
import { messageOf } from "../ui/errortext";
import { page, type Side } from "../model/state";
import { errorText, reportError, setStatus } from "../ui/status";
import { clashesOf, takenItems, type CopyMode } from "./conflicts";
import { localIgnoresCase } from "../ui/env";
import { sideFs } from "../panes/sidefs";
import { pushUndo, type UndoOp } from "../model/undo";
import { baseName } from "../panes/paths";
import { summaryText } from "../ui/summary";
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

/** A folder's entries, or null when it cannot be listed. */
async function entriesIn(local: boolean, connID: string, dir: string): Promise<FileEntry[] | null> {
  try {
    return (local ? await LocalList(dir) : await RemoteList(connID, dir)) ?? [];
  } catch {
    return null;
  }
}

/** Why a copy between local folders could never work (into itself, onto itself): its code or the failure, or null. */
async function preflight(job: CopyRequest): Promise<unknown> {
  if (!job.srcLocal || !job.dstLocal) return null;
  try {
    return (await CopyPreflight(job.items, job.destDir)) || null;
  } catch (err) {
    return messageOf(err) ? err : "error";
  }
}

export interface CopyOptions {
  /** The rows behind the job's items, when they come from a pane: their dates mark the names whose target is newer. */
  entries?: readonly FileEntry[];
  /** A move across sides: each source is removed once it arrived complete. Needs `entries`. */
  move?: boolean;
  /** A second pane to list again afterwards (a move changes the source pane too). */
  alsoReload?: PaneRef | null;
}

/**
 * The copy procedure: the local safety check, the keep-or-replace question
 * when names exist in the target, the engine's job under the progress
 * dialog, the undo entry, and a fresh listing of `reload`. As a move it then
 * removes every source that arrived complete, and nothing else.
 */
export async function runCopy(job: CopyRequest, reload: PaneRef | null, opts: CopyOptions = {}): Promise<void> {
  if (job.items.length === 0) return;
  const move = !!opts.move;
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
  const before = await entriesIn(job.dstLocal, job.dstConnID, job.destDir);
  const fold = job.dstLocal && localIgnoresCase;
  const taken = before === null ? null : takenItems(job.items, before.map((e) => e.name), fold);
  const decision = modeFor(taken);
  let mode: CopyMode = decision.mode;
  if (decision.ask) {
    const clashes = clashesOf(taken ?? [], opts.entries ?? [], before ?? [], fold);
    const answer = await askKeepOrReplace(job.items.length, job.destDir, clashes, move);
    if (!answer) return;
    mode = answer;
  }

  const run = openCopyDialog(move ? "move.title" : "copy.title");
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
  const afterList = failure === null ? await entriesIn(job.dstLocal, job.dstConnID, job.destDir) : null;
  const present = afterList === null ? null : takenItems(job.items, afterList.map((e) => e.name), fold);
  const moved = move && failure === null ? await removeArrived(job, mode, taken, afterList, present, summary, opts.entries ?? []) : null;

  const undo = copyUndo(job.items, job.destDir, job.dstLocal, mode, taken, present, failure !== null);
  const base = {
    tab: reload?.tab ?? null,
    sides: [reload?.side, opts.alsoReload?.tab === reload?.tab ? opts.alsoReload?.side : undefined].filter((s): s is Side => !!s),
    local: job.dstLocal,
    connID: job.dstConnID,
    quietMissing: false,
  };
  if (moved && moved.removed.length > 0) {
    // The originals on a server are deleted for good; from the local disk they went to the trash and come back from there.
    if (!job.srcLocal || moved.back.length < moved.removed.length) pushUndo({ ...base, label: translate("undo.lblMove", { n: moved.removed.length }), ops: [], blocked: "undo.gone" });
    else {
      const ops = undo.kind === "steps" ? [...undo.ops] : [];
      pushUndo({ ...base, label: translate("undo.lblMove", { n: moved.removed.length }), ops: [...ops, ...moved.back] });
    }
  } else if (undo.kind === "blocked")
    pushUndo({ ...base, label: translate(move ? "undo.lblMove" : "undo.lblCopy", { n: undo.count }), ops: [], blocked: "undo.replaced" });
  else if (undo.kind === "steps") pushUndo({ ...base, label: translate(move ? "undo.lblMove" : "undo.lblCopy", { n: undo.ops.length }), ops: undo.ops });

  // The entry is on the stack before the dialog ends, so the Mod+Z that
  // closes the finished dialog undoes this copy and not the one before.
  if (failure !== null) finishCopyDialog(run, failure, false);
  else {
    let ok = copySucceeded(summary);
    let line = translate("copy.done", { summary: summaryText(summary) });
    if (moved) {
      line += ` · ${translate("move.removed", { n: moved.removed.length })}`;
      const kept = job.items.length - moved.removed.length;
      if (kept > 0) {
        line += ` · ${translate("move.kept", { n: kept })}`;
        ok = false;
      }
    }
    setStatus(line, ok ? "ok" : "err");
    finishCopyDialog(run, line, ok);
  }
  for (const ref of [reload, opts.alsoReload])
    if (ref && page.tabs.includes(ref.tab) && hasPanes(ref.tab)) await reloadPane(ref.tab, ref.side);
}

interface Removal {
  /** Sources removed after their copy was found complete. */
  removed: string[];
  /** Steps that bring removed local sources back from the trash. */
  back: UndoOp[];
}

/**
 * The second half of a move across sides: every source that arrived complete
 * is removed, one by one; a source that did not arrive, or whose copy cannot
 * be shown to be whole, stays. A file is whole when the target holds a file of
 * its size; a folder when both trees hold as many files, folders and bytes.
 * Local sources go to the trash (so the move can be undone), server sources
 * are deleted.
 */
async function removeArrived(
  job: CopyRequest,
  mode: CopyMode,
  taken: readonly string[] | null,
  afterList: readonly FileEntry[] | null,
  present: readonly string[] | null,
  summary: string,
  sources: readonly FileEntry[],
): Promise<Removal> {
  const out: Removal = { removed: [], back: [] };
  const fold = job.dstLocal && localIgnoresCase;
  const key = (n: string) => (fold ? n.normalize("NFC").toLowerCase() : n.normalize("NFC"));
  const inTarget = new Map((afterList ?? []).map((e) => [key(e.name), e]));
  const bySource = new Map(sources.map((e) => [e.path, e]));
  const folders = foldersMayGo(summary);
  for (const item of moveCandidates(job.items, mode, taken, present, summary)) {
    const src = bySource.get(item);
    const dst = inTarget.get(key(baseName(item)));
    if (!src || !dst) continue;
    let whole = false;
    if (!src.isDir) whole = fileArrived(src, dst);
    else if (folders && dst.isDir) {
      try {
        const [a, b] = [await DirSize(job.srcConnID, item, job.srcLocal), await DirSize(job.dstConnID, dst.path, job.dstLocal)];
        whole = treeArrived(a, b);
      } catch {
        whole = false;
      }
    }
    if (!whole) continue;
    try {
      if (job.srcLocal) {
        const r = await LocalTrash(item);
        if (r.status === "notrash") await LocalDelete(item, src.isDir);
        else if (r.status) continue;
        else if (r.path) out.back.push({ k: "move", from: r.path, to: item, local: true });
      } else await RemoteDelete(job.srcConnID, item, src.isDir);
      out.removed.push(item);
    } catch (err) {
      reportError(err);
    }
  }
  return out;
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
