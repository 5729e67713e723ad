// The entry operations of a pane: new folder, rename, delete, edit, open,
// extract on the server, copy path, select all, the copies started from a
// pane, and the command bar that starts them.

import {
  DesktopDir,
  EditLocal,
  EditRemote,
  ExtractArchive,
  ExtractRemoteArchive,
  ExtractSpace,
  IsNetworkPath,
  LocalDelete,
  LocalTrash,
  PickLocalDir,
  StopJob,
  type FileEntry,
} from "../bridge/api.gen";
import { JobClaims, type JobClaim, type JobStart } from "../bridge/jobs";
import { on } from "../bridge/runtime";
import { translate } from "../i18n";
import { listPane, reloadPane, selectOnly, setFocus } from "../panes/panes";
import { joinPath } from "../panes/paths";
import { askConfirm, askInput, showAlert } from "../ui/dialogs";
import { byId } from "../ui/dom";
import { isLocalSide, otherSide, page, type Side, type TabState } from "../model/state";
import { errorText, reportError, reportOk, setStatus } from "../ui/status";
import { formatSize } from "../listing/format";
import { sideKey } from "../panes/paths";
import { chmodDialog } from "./chmoddialog";
import { copyText } from "./clipboard";
import { runCopy, type CopyRequest } from "../copy/run";
import { moveIntoFolder } from "../copy/move";
import { confirmMessage, deleteKind, deleteReport, deleteUndo, emptyTally } from "./deletion";
import { hooks } from "./hooks";
import { infoDialog } from "./infodialog";
import type { Command } from "./keymap";
import { isArchiveName, isMarkdownName, validEntryName } from "./names";
import { operands, selectAll } from "../panes/selection";
import { sideFs } from "../panes/sidefs";
import { pushUndo } from "../model/undo";
import { hasPanes, type PaneTab } from "../panes/paneview";

/** The selected entries of a pane in listing order, or its current entry. */
export function selection(tab: TabState, side: Side): FileEntry[] {
  return operands(tab[side].entries, tab[side].selPaths, tab[side].sel);
}

// ---- new folder, rename ----

/** After a listing that put the cursor on `path`: that row becomes the selection too, ready for the next command. */
function selectCurrent(tab: PaneTab, side: Side, path: string): void {
  if (tab[side].sel?.path === path) selectOnly(tab, side, tab[side].lastIdx);
}

/** Why a name cannot be used, or null when it can. */
function nameRefusal(name: string): string | null {
  return validEntryName(name) ? null : translate("err.badName");
}

/**
 * New folder: the name is asked in the prompt, which stays open with the
 * typed name when it is refused (not a plain name, or the backend says no).
 */
export async function newFolder(tab: PaneTab, side: Side): Promise<void> {
  const fs = sideFs(tab, side);
  const dir = tab[side].dir;
  let made: { path: string; name: string; existed: boolean } | null = null;
  await askInput(translate("prompt.newFolder"), "", async (name) => {
    if (!name) return null;
    const refused = nameRefusal(name);
    if (refused) return refused;
    // Asked of the folder itself, not of the rows: a hidden entry of that name
    // is not drawn, and an undo must never remove a folder that was there before.
    const key = (n: string) => (fs.ignoresCase ? n.toLowerCase() : n);
    let existed = true;
    try {
      existed = (await fs.list(dir)).some((e) => key(e.name) === key(name));
    } catch {
      existed = true;
    }
    const path = joinPath(dir, name);
    try {
      await fs.mkdir(path);
    } catch (err) {
      const text = translate("err.mkdir", { msg: errorText(err).replace(/^sftp:\s*/, "") });
      reportError(text);
      return text;
    }
    made = { path, name, existed };
    return null;
  });
  const done = made as { path: string; name: string; existed: boolean } | null;
  if (!done) return;
  if (!done.existed)
    pushUndo({
      label: translate("undo.lblMkdir", { name: done.name }),
      tab,
      sides: [side],
      local: fs.local,
      connID: fs.connID,
      quietMissing: false,
      ops: [{ k: "rmdir", path: done.path }],
    });
  await listPane(tab, side, dir, done.path);
  selectCurrent(tab, side, done.path);
}

/** Rename: as new folder, the prompt stays open with the typed name while it is refused. */
export async function renameEntry(tab: PaneTab, side: Side): Promise<void> {
  const entry = tab[side].sel;
  if (!entry) {
    reportError(translate("err.pickEntry"));
    return;
  }
  const fs = sideFs(tab, side);
  const dir = tab[side].dir;
  let to: string | null = null;
  await askInput(translate("prompt.newName"), entry.name, async (name) => {
    if (!name || name === entry.name) return null;
    const refused = nameRefusal(name);
    if (refused) return refused;
    const target = joinPath(dir, name);
    try {
      // The backend refuses a name held by another entry; nothing is replaced.
      await fs.rename(entry.path, target);
    } catch (err) {
      reportError(err);
      return errorText(err);
    }
    to = target;
    return null;
  });
  const done = to as string | null;
  if (done === null) return;
  pushUndo({
    label: translate("undo.lblRename", { n: 1 }),
    tab,
    sides: [side],
    local: fs.local,
    connID: fs.connID,
    quietMissing: false,
    ops: [{ k: "move", from: done, to: entry.path }],
  });
  await listPane(tab, side, dir, done);
  selectCurrent(tab, side, done);
}

// ---- delete ----

export async function deleteSelection(tab: PaneTab, side: Side): Promise<void> {
  const entries = selection(tab, side);
  if (entries.length === 0) {
    reportError(translate("err.pickEntry"));
    return;
  }
  const fs = sideFs(tab, side);
  const network = fs.local ? await IsNetworkPath(tab[side].dir).catch(() => false) : false;
  const kind = deleteKind(fs.local, network === true);
  const question = confirmMessage(kind, entries.map((e) => e.name));
  if (!(await askConfirm(translate(question.key, question.params)))) return;

  const tally = emptyTally(entries.length);
  const aside: FileEntry[] = [];
  const failed = (err: unknown) => (tally.lastError = errorText(err));
  for (const e of entries) {
    try {
      if (kind !== "trash") {
        await fs.remove(e.path, e.isDir);
        tally.done++;
        continue;
      }
      const r = await LocalTrash(e.path);
      if (r.status === "notrash") aside.push(e);
      else if (r.status) failed(r.status);
      else {
        tally.done++;
        if (r.path) tally.moves.push({ k: "move", from: r.path, to: e.path });
      }
    } catch (err) {
      failed(err);
    }
  }
  tally.aside = aside.length;
  if (aside.length > 0) {
    if (await askConfirm(translate("confirm.noTrashLeft", { n: aside.length }))) {
      for (const e of aside) {
        try {
          await LocalDelete(e.path, e.isDir);
          tally.done++;
        } catch (err) {
          failed(err);
        }
      }
    } else {
      tally.kept = aside.length;
    }
  }

  const undo = deleteUndo(tally, kind);
  if (undo)
    pushUndo({
      label: translate(undo.label.key, undo.label.params),
      tab,
      sides: [side],
      local: fs.local,
      connID: fs.connID,
      quietMissing: false,
      ops: "ops" in undo ? undo.ops : [],
      blocked: "blocked" in undo ? undo.blocked : undefined,
    });
  const report = deleteReport(tally, kind);
  setStatus(translate(report.key, report.params), report.ok ? "ok" : "err");
  await reloadPane(tab, side);
}

// ---- open, edit, extract ----

export async function editEntry(tab: PaneTab, side: Side, entry: FileEntry): Promise<void> {
  setStatus(translate("status.opening", { name: entry.name }));
  try {
    if (isLocalSide(tab, side)) await EditLocal(entry.path);
    else {
      await EditRemote(tab.connID, entry.path);
      reportOk(translate("status.written", { name: entry.name }));
    }
  } catch (err) {
    reportError(err);
  }
  if (page.tabs.includes(tab)) await reloadPane(tab, side);
}

// Several extractions may run at once; each knows its own job by its archive.
let extractJobs: JobClaims | null = null;
// The extractions running from this page, latest last: the footer's Stop ends the latest.
const extracting: JobClaim[] = [];

function extractJob(archive: string): JobClaim {
  if (!extractJobs) {
    const claims = new JobClaims((id) => void StopJob(id).catch(() => {}));
    on("job:start", (job: JobStart) => claims.started(job));
    extractJobs = claims;
  }
  return extractJobs.claim("extract", archive);
}

function showExtractStop(): void {
  const stop = byId<HTMLButtonElement>("logStop");
  const latest = extracting[extracting.length - 1];
  stop.hidden = !latest;
  stop.onclick = latest ? () => latest.stop() : null;
}

/**
 * Whether the archive's declared content fits the free space beside it; says so
 * in the status line with both sizes when it does not. Formats that declare no
 * sizes (compressed tars) pass: the backend stops those when the disk fills.
 */
async function fitsLocally(entry: FileEntry): Promise<boolean> {
  try {
    const space = await ExtractSpace(entry.path, "");
    if (space.needed < 0 || space.free < 0 || space.needed <= space.free) return true;
    setStatus(
      translate("status.extractNoSpace", {
        name: entry.name,
        need: formatSize(space.needed, false),
        free: formatSize(space.free, false),
      }),
      "err",
    );
    return false;
  } catch (err) {
    reportError(translate("status.extractFail", { msg: errorText(err) }));
    return false;
  }
}

/**
 * Extracts the archive into a new folder beside it: a local one by the backend
 * itself (progress in the status line), a server's by the server's own tools.
 * A Stop beside the status line ends the latest extraction still running. The
 * new folder is selected afterwards.
 */
export async function extractHere(tab: PaneTab, side: Side, entry: FileEntry): Promise<void> {
  const local = isLocalSide(tab, side);
  setStatus(translate("status.extracting", { name: entry.name }));
  if (local && !(await fitsLocally(entry))) return;
  const stopProgress = local
    ? on("extract:progress", (p: unknown) => {
        const progress = p as { archive?: string; bytesDone?: number; bytesTotal?: number } | null;
        if (progress?.archive !== undefined && progress.archive !== entry.path) return; // another extraction
        const done = Number(progress?.bytesDone) || 0;
        const total = Number(progress?.bytesTotal) || 0;
        const pct = total > 0 ? Math.min(100, Math.floor((done * 100) / total)) : 0;
        setStatus(translate("status.extractProgress", { name: entry.name, pct }));
      })
    : null;
  // An extraction can be stopped from the footer; what it wrote is removed.
  const job = extractJob(entry.path);
  extracting.push(job);
  showExtractStop();
  const done = () => {
    stopProgress?.();
    job.release();
    extracting.splice(extracting.indexOf(job), 1);
    showExtractStop();
  };
  try {
    let folder: string;
    let note = translate("status.extracted", { name: entry.name });
    if (local) {
      folder = await ExtractArchive(entry.path, "");
    } else {
      const out = await ExtractRemoteArchive(tab.connID, entry.path);
      folder = out.folder;
      const removed = out.removed ?? [];
      if (removed.length) note += " " + translate("status.extractRemoved", { count: String(removed.length), first: removed[0] });
      if (out.warnings) note += " " + translate("status.extractWarned", { msg: out.warnings.split("\n")[0] });
    }
    done();
    if (page.tabs.includes(tab)) {
      await listPane(tab, side, tab[side].dir, folder);
      selectCurrent(tab, side, folder);
    }
    reportOk(note);
  } catch (err) {
    done();
    reportError(translate("status.extractFail", { msg: errorText(err) }));
  }
}

/**
 * Enter or double-click on a row: a folder is listed; a double-clicked
 * archive is extracted where it lies; a local Markdown file opens in the
 * Markdown editor; anything else opens in the editor.
 */
export function openEntry(tab: PaneTab, side: Side, entry: FileEntry | null, how: "enter" | "dblclick"): void {
  if (!entry) return;
  const local = isLocalSide(tab, side);
  if (entry.isDir) void listPane(tab, side, entry.path);
  else if (how === "dblclick" && isArchiveName(entry.name)) void extractHere(tab, side, entry);
  else if (local && isMarkdownName(entry.name) && hooks.openMarkdown) hooks.openMarkdown(entry.path);
  else void editEntry(tab, side, entry);
}

// ---- small things ----

export function copyPath(entry: FileEntry): void {
  copyText(entry.path).then(() => setStatus(translate("status.pathCopied")), reportError);
}

export function selectAllRows(tab: PaneTab, side: Side): void {
  const state = tab[side];
  const next = selectAll(state.entries.map((e) => e.path), state);
  state.selPaths = next.selPaths;
  tab.panes[side].listing.repaint();
  setStatus(translate("status.selected", { n: state.selPaths.size }));
}

export function showInfo(tab: TabState, side: Side): void {
  const entry = tab[side].sel;
  if (!entry) reportError(translate("err.pickEntry"));
  else infoDialog(tab, side, entry);
}

// ---- copies started from a pane ----

function copyRequest(fromTab: TabState, fromSide: Side, toTab: TabState, toSide: Side, items: string[], destDir: string): CopyRequest {
  const srcLocal = isLocalSide(fromTab, fromSide);
  const dstLocal = isLocalSide(toTab, toSide);
  return { srcConnID: srcLocal ? "" : fromTab.connID, dstConnID: dstLocal ? "" : toTab.connID, items, destDir, srcLocal, dstLocal };
}

/** F5 and "Copy →" / "Copy ←": the selection into the other pane's folder. */
export async function copyToOtherPane(tab: PaneTab, side: Side): Promise<void> {
  const entries = selection(tab, side);
  const items = entries.map((e) => e.path);
  if (items.length === 0) {
    reportError(translate("copy.pick"));
    return;
  }
  const other = otherSide(side);
  const job = copyRequest(tab, side, tab, other, items, tab[other].dir);
  if (!job.srcLocal && !job.dstLocal) {
    reportError(translate("err.srvToSrv"));
    return;
  }
  await runCopy(job, { tab, side: other }, { entries });
}

/**
 * Shift+F6 and "Move →" / "Move ←": the selection into the other pane's
 * folder. On one side (both panes local) the items are renamed into it, which
 * never replaces anything. Across sides they are copied under the progress
 * dialog and each source is removed once its copy arrived complete.
 */
export async function moveToOtherPane(tab: PaneTab, side: Side): Promise<void> {
  const entries = selection(tab, side);
  if (entries.length === 0) {
    reportError(translate("move.pick"));
    return;
  }
  const other = otherSide(side);
  const destDir = tab[other].dir;
  if (!destDir) return;
  const job = copyRequest(tab, side, tab, other, entries.map((e) => e.path), destDir);
  if (!job.srcLocal && !job.dstLocal) {
    reportError(translate("err.srvToSrv"));
    return;
  }
  if (job.srcLocal === job.dstLocal) {
    await moveIntoFolder(tab, side, entries, destDir, other);
    return;
  }
  await runCopy(job, { tab, side: other }, { entries, move: true, alsoReload: { tab, side } });
}

/** Dragged entries dropped on another pane, or on a folder row of another pane. */
export async function copyDragged(fromTab: TabState, fromSide: Side, entries: FileEntry[], toTab: PaneTab, toSide: Side, destDir: string): Promise<void> {
  const job = copyRequest(fromTab, fromSide, toTab, toSide, entries.map((e) => e.path), destDir);
  if (!job.srcLocal && !job.dstLocal) {
    reportError(translate("err.srvToSrv"));
    return;
  }
  await runCopy(job, { tab: toTab, side: toSide }, { entries });
}

/** "Copy to Desktop" and "Copy to… (choose folder)": the selected rows into a local folder. */
export async function copyToLocalFolder(tab: PaneTab, side: Side, where: "desktop" | "choose"): Promise<void> {
  const state = tab[side];
  const items = state.entries.filter((e) => state.selPaths.has(e.path)).map((e) => e.path);
  if (items.length === 0) {
    reportError(translate("err.selectSomething"));
    return;
  }
  let dest = "";
  try {
    dest = where === "desktop" ? await DesktopDir() : await PickLocalDir();
  } catch (err) {
    reportError(err);
    return;
  }
  if (!dest) return;
  const shown = (["local", "remote"] as const).find((s) => isLocalSide(tab, s) && tab[s].dir && sideKey(tab[s].dir) === sideKey(dest));
  const job = copyRequest(tab, side, tab, "local", items, dest);
  await runCopy(job, shown ? { tab, side: shown } : null);
}

// ---- the command bar ----

export function runCommand(cmd: Command): void {
  const tab = page.current;
  if (!hasPanes(tab)) return;
  if (tab.cmp) {
    void showAlert(translate("cmp.err.exitFirst"), "error");
    return;
  }
  const side = tab.focus;
  switch (cmd) {
    case "reload":
      void reloadPane(tab, side);
      return;
    case "edit": {
      // F4 and F9 act on the right pane whichever pane has the focus.
      const entry = tab.remote.sel;
      if (!entry || entry.isDir) reportError(translate("err.pickFile"));
      else void editEntry(tab, "remote", entry);
      return;
    }
    case "chmod": {
      const entry = tab.remote.sel;
      if (!entry) reportError(translate("err.pickEntryRight"));
      else void chmodDialog(tab, "remote", entry);
      return;
    }
    case "transfer":
      void copyToOtherPane(tab, side);
      return;
    case "move":
      void moveToOtherPane(tab, side);
      return;
    case "rename":
      void renameEntry(tab, side);
      return;
    case "airename":
      hooks.batchRename?.(tab, side);
      return;
    case "mkdir":
      void newFolder(tab, side);
      return;
    case "delete":
      void deleteSelection(tab, side);
      return;
  }
}

/** Focuses a pane and runs `fn` on it; used by the context menus. */
export function onPane(tab: PaneTab, side: Side, fn: () => unknown): () => void {
  return () => {
    setFocus(tab, side);
    void fn();
  };
}

/** The entry actions of the pane actions (head buttons and other callers dispatch by name). */
export function entryAction(tab: PaneTab, action: string): void {
  const [prefix, verb] = action.includes("-") ? action.split("-", 2) : ["", action];
  const side: Side = prefix === "local" ? "local" : "remote";
  if (verb === "mkdir") void newFolder(tab, side);
  else if (verb === "rename") void renameEntry(tab, side);
  else if (verb === "delete") void deleteSelection(tab, side);
  else if (action === "edit" || action === "chmod") {
    if (page.current === tab) runCommand(action);
  }
}
