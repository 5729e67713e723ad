// Decisions of copying and moving that need no DOM: the mode of a job, the
// progress line of an engine report, whether a summary means success, the
// failure text, and the undo steps a copy or a move leaves.

import { translate } from "../i18n";
import type { CopyMode } from "./conflicts";
import type { DirSizeResult, FileEntry } from "../bridge/api.gen";
import type { UndoOp } from "../model/undo";
import { parseSummary } from "../ui/summary";
import { baseName, joinPath } from "../panes/paths";
import { messageOf } from "../ui/errortext";
import { formatBytes, formatEta } from "./format";

/** One "copy:progress" report of the engine. */
export interface CopyProgress {
  done: number;
  total: number;
  /** The file being copied, relative to the target ("dir/sub/file.txt"); "" before the first. */
  name: string;
  fileBytesDone: number;
  fileBytesTotal: number;
  bytesDone: number;
  bytesTotal: number;
  /** Smoothed rate in MiB per second. */
  mbps: number;
  /** Seconds left, −1 when unknown. */
  eta: number;
  /** No byte has moved for a while although the job is not paused. */
  stalled: boolean;
  paused: boolean;
}

const num = (v: unknown, fallback = 0): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

/** A report as it arrives, with every missing or malformed field at its neutral value. */
export function readProgress(raw: unknown): CopyProgress {
  const r = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  return {
    done: num(r.done),
    total: num(r.total),
    name: typeof r.name === "string" ? r.name : "",
    fileBytesDone: num(r.fileBytesDone),
    fileBytesTotal: num(r.fileBytesTotal),
    bytesDone: num(r.bytesDone),
    bytesTotal: num(r.bytesTotal),
    mbps: num(r.mbps),
    eta: num(r.eta, -1),
    stalled: r.stalled === true,
    paused: r.paused === true,
  };
}

/** The bar: bytes when the job has any, else files; 0…100. */
export function progressPercent(p: CopyProgress): number {
  let pct = 0;
  if (p.bytesTotal > 0) pct = (p.bytesDone / p.bytesTotal) * 100;
  else if (p.total > 0) pct = (p.done / p.total) * 100;
  return Math.min(100, Math.max(0, pct));
}

/** The rate: whole MB/s from 1 on; below that in the unit that shows it ("420 KB/s"). */
function rateText(mbps: number): string {
  if (mbps >= 1) return `${Math.round(mbps)} MB/s`;
  return `${formatBytes(mbps * 1_048_576)}/s`;
}

/**
 * The progress line. `paused` is the dialog's own state, so the line follows
 * the button at once. A stall is what the engine calls one (no bytes for a
 * while); a slow line that still moves shows its rate, not a stall.
 */
export function progressText(p: CopyProgress, paused: boolean): string {
  let text = translate("copy.running", { done: p.done, total: p.total });
  if (p.bytesTotal > 0) text += ` · ${formatBytes(p.bytesDone)} / ${formatBytes(p.bytesTotal)}`;
  if (paused) text = `${translate("copy.paused")} · ${text}`;
  else if (p.stalled) text += ` · ${translate("sync.waiting")}`;
  else {
    if (p.mbps > 0) text += ` · ${rateText(p.mbps)}`;
    if (p.eta >= 0) text += ` · ${translate("sync.eta")} ${formatEta(p.eta)}`;
  }
  if (p.name) {
    text += ` · ${p.name.split("/").pop()}`;
    if (p.fileBytesTotal > 0) text += ` (${formatBytes(p.fileBytesDone)}/${formatBytes(p.fileBytesTotal)})`;
  }
  return text;
}

/**
 * Whether a finished copy went well. The engine words its summaries in
 * German ("3 kopiert, 1 übersprungen"); a stop or a failed file shows up as
 * one of these words.
 */
export function copySucceeded(summary: string): boolean {
  const s = summary.toLowerCase();
  return s.trim() !== "" && !["abgebrochen", "fehler", "error", "cancel"].some((w) => s.includes(w));
}

export interface ModeDecision {
  mode: CopyMode;
  /** Ask keep-or-replace first; the answer becomes the mode. */
  ask: boolean;
}

/**
 * The mode of a job from the item names taken in the target (null when the
 * target could not be listed). Nothing taken: "replace" has nothing to
 * replace. Unknown: "merge", which copies everything new and can never
 * overwrite a file nobody asked about.
 */
export function modeFor(taken: readonly string[] | null): ModeDecision {
  if (taken === null) return { mode: "merge", ask: false };
  return taken.length > 0 ? { mode: "replace", ask: true } : { mode: "replace", ask: false };
}

/** The target of a "no-write|<target>|<reason>" failure, or null for any other text. */
export function noWriteTarget(message: string): string | null {
  const at = message.indexOf("no-write|");
  if (at < 0) return null;
  const rest = message.slice(at + "no-write|".length);
  const end = rest.indexOf("|");
  return end < 0 ? rest : rest.slice(0, end);
}

/** What a rejected copy says: the missing write access with its target, or the error's own text. */
export function copyFailure(err: unknown, errorText: (err: unknown) => string): { text: string; noWrite: boolean } {
  const target = noWriteTarget(messageOf(err));
  if (target !== null) return { text: translate("sync.noWrite", { target }), noWrite: true };
  return { text: errorText(err), noWrite: false };
}

export type CopyUndo =
  | { kind: "none" }
  | { kind: "blocked"; count: number }
  | { kind: "steps"; ops: UndoOp[] };

/**
 * The undo a finished copy leaves. Only names that did not exist before may
 * be taken away again, so without a listing of the target before the copy
 * (`before` null), or after a failed call, there is nothing to record. Of
 * those new names only the ones present afterwards count (`after`, null when
 * the target could not be listed again): a stopped copy leaves no half file
 * behind, and an undo step for it would only report a skip. A replace that
 * created nothing new cannot be undone and says so; a merge that added
 * nothing records nothing.
 */
export function copyUndo(
  items: readonly string[],
  destDir: string,
  dstLocal: boolean,
  mode: CopyMode,
  before: readonly string[] | null,
  after: readonly string[] | null,
  failed: boolean,
): CopyUndo {
  if (failed || before === null) return { kind: "none" };
  const existed = new Set(before);
  const present = after === null ? null : new Set(after);
  const created = items.filter((i) => !existed.has(i) && (present === null || present.has(i)));
  if (created.length === 0) return mode === "replace" && existed.size > 0 ? { kind: "blocked", count: items.length } : { kind: "none" };
  return {
    kind: "steps",
    ops: created.map((i) => {
      const path = joinPath(destDir, baseName(i));
      return dstLocal ? { k: "trash", path } : { k: "rmRemote", path };
    }),
  };
}

/**
 * The steps that move moved items back. An item whose name was already taken
 * in the folder stayed where it was (a move never overwrites), and a step for
 * it would carry the other file out of the folder; with no listing (taken
 * null) every item gets its step, and the undo's own checks decide.
 */
export function moveUndoSteps(items: readonly string[], folder: string, taken: readonly string[] | null): UndoOp[] {
  const there = new Set(taken ?? []);
  return items.filter((i) => !there.has(i)).map((i) => ({ k: "move", from: joinPath(folder, baseName(i)), to: i }));
}

// ---- moving across sides: copy, then remove what arrived ----

/** Whether a copied file arrived whole: the target holds a file of the source's size. */
export function fileArrived(src: FileEntry, dst: FileEntry | undefined): boolean {
  return !!dst && !src.isDir && !dst.isDir && dst.size === src.size;
}

/** Whether a copied folder arrived whole: as many files and folders and as many bytes, both walks finished. */
export function treeArrived(src: DirSizeResult, dst: DirSizeResult): boolean {
  return !src.partial && !dst.partial && src.files === dst.files && src.dirs === dst.dirs && src.size === dst.size;
}

/**
 * Whether folders of a finished move may be checked for removal at all. A
 * folder's counts cannot show a file that neither side could read, so after
 * any failed file, or a summary that cannot be read, no folder is removed;
 * files are judged one by one and are not affected.
 */
export function foldersMayGo(summary: string): boolean {
  const s = parseSummary(summary);
  return !!s && !s.parts.some((p) => p.kind === "failed" && p.n > 0);
}

/** Whether the engine went through the whole job: not stopped, no failed file. */
export function ranThrough(summary: string): boolean {
  const s = parseSummary(summary);
  return !!s && !s.cancelled && !s.parts.some((p) => p.kind === "failed" && p.n > 0);
}

/**
 * The items of a move that are candidates for removal at the source: copied
 * by this job (an item kept because its name existed stayed where it was) and
 * present in the target afterwards. An item that replaced one of the same
 * name counts only when the job ran through: after a stop the old file in the
 * target may be the one that is there, and its size proves nothing. Each
 * candidate still has to pass its arrival check.
 */
export function moveCandidates(
  items: readonly string[],
  mode: CopyMode,
  taken: readonly string[] | null,
  present: readonly string[] | null,
  summary: string,
): string[] {
  if (present === null || taken === null) return [];
  const existed = new Set(taken);
  const there = new Set(present);
  const replacedMayGo = mode === "replace" && ranThrough(summary);
  return items.filter((i) => there.has(i) && (!existed.has(i) || replacedMayGo));
}
