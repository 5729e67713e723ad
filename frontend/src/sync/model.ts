// The sync dialog's form, plans and texts, without the DOM: reading the lists,
// bringing old plans to the current pattern syntax, merging and naming plans,
// and the lines the dialog shows for a compare and a run.

import type { SyncParams } from "../bridge/api.gen";

export type { SyncParams };

/** A saved plan as stored in "sync-plans.json". */
export interface SyncPlan {
  name: string;
  dir: string;
  srcPath: string;
  dstPath: string;
  mode: string;
  compare: string;
  detectMoves: boolean;
  deletePolicy: string;
  exclude: string[];
  include: string[];
  maxSizeMB: number;
  patternVer?: number;
}

export type Direction = "ll" | "ls" | "sl";

/** The form's state, as the dialog reads it from its fields. */
export interface SyncForm {
  dir: Direction;
  srcPath: string;
  dstPath: string;
  mode: "update" | "mirror";
  compare: "datesize" | "size";
  detectMoves: boolean;
  deletePolicy: "trash" | "permanent";
  exclude: string;
  include: string;
  maxSize: string;
}

export interface SyncAction {
  rel: string;
  from?: string;
  dstRel?: string;
  action: string;
  isDir?: boolean;
  size?: number;
  reason?: string;
}

export interface SkippedItem {
  rel: string;
  action?: string;
  reason: string;
}

export const PATTERN_VERSION = 2;
export const PREVIEW_ROWS = 2000;
export const SKIPPED_ROWS = 3000;
export const CANCELLED_CODE = "__SYNC_CANCELLED__";

/** Patterns from a text area: split at line breaks and commas, trimmed, NFC, blanks dropped. */
export function splitPatterns(text: string): string[] {
  return text
    .split(/[\n\r,]+/)
    .map((s) => s.trim().normalize("NFC"))
    .filter((s) => s !== "");
}

/** A whole number of megabytes; anything else is 0. */
export function readSize(text: string): number {
  const n = Math.floor(Number(text.trim()));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function formToParams(form: SyncForm, connID: string): SyncParams {
  return {
    connID: form.dir === "ll" ? "" : connID,
    srcPath: form.srcPath.trim(),
    dstPath: form.dstPath.trim(),
    srcSide: form.dir === "sl" ? "server" : "local",
    mode: form.mode,
    compare: form.compare,
    detectMoves: form.detectMoves,
    deletePolicy: form.deletePolicy,
    exclude: splitPatterns(form.exclude),
    include: splitPatterns(form.include),
    maxSizeMB: readSize(form.maxSize),
  };
}

export function formToPlan(form: SyncForm, name: string): SyncPlan {
  const p = formToParams(form, "");
  return {
    name,
    dir: form.dir,
    srcPath: p.srcPath,
    dstPath: p.dstPath,
    mode: p.mode,
    compare: p.compare,
    detectMoves: p.detectMoves,
    deletePolicy: p.deletePolicy,
    exclude: p.exclude,
    include: p.include,
    maxSizeMB: p.maxSizeMB,
    patternVer: PATTERN_VERSION,
  };
}

const pick = <T extends string>(v: unknown, allowed: readonly T[], fallback: T): T =>
  allowed.includes(v as T) ? (v as T) : fallback;

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : []);

/** The form a plan fills in; missing or unknown values take their defaults. */
export function planToForm(plan: Partial<SyncPlan>): SyncForm {
  return {
    dir: pick(plan.dir, ["ll", "ls", "sl"] as const, "ll"),
    srcPath: typeof plan.srcPath === "string" ? plan.srcPath : "",
    dstPath: typeof plan.dstPath === "string" ? plan.dstPath : "",
    mode: pick(plan.mode, ["update", "mirror"] as const, "update"),
    compare: pick(plan.compare, ["datesize", "size"] as const, "datesize"),
    detectMoves: plan.detectMoves !== false,
    deletePolicy: pick(plan.deletePolicy, ["trash", "permanent"] as const, "trash"),
    exclude: strings(plan.exclude).join("\n"),
    include: strings(plan.include).join("\n"),
    maxSize: String(typeof plan.maxSizeMB === "number" && plan.maxSizeMB > 0 ? Math.floor(plan.maxSizeMB) : 0),
  };
}

/**
 * Brings a plan written before version 2 of the pattern syntax up to date: a
 * pattern of several elements used to count from the root, so it gets its "/"
 * now that such patterns match anywhere. Answers whether anything changed.
 */
export function migratePlan(plan: Partial<SyncPlan>): boolean {
  if (typeof plan.patternVer === "number" && plan.patternVer >= PATTERN_VERSION) return false;
  plan.exclude = strings(plan.exclude).map((p) => {
    const t = p.trim().replace(/\/+$/, "");
    return t.includes("/") && !t.startsWith("/") ? "/" + p.trim() : p;
  });
  plan.patternVer = PATTERN_VERSION;
  return true;
}

/** The plans of a GetSyncPlans text (migrated), and whether any was migrated. */
export function parsePlans(text: string): { plans: SyncPlan[]; migrated: boolean } {
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { plans: [], migrated: false };
  }
  if (!Array.isArray(raw)) return { plans: [], migrated: false };
  let migrated = false;
  const plans: SyncPlan[] = [];
  for (const item of raw) {
    if (!item || typeof item !== "object" || typeof (item as SyncPlan).name !== "string") continue;
    const plan = item as SyncPlan;
    if (migratePlan(plan)) migrated = true;
    plans.push(plan);
  }
  return { plans, migrated };
}

/** The list with `plan` in place of the one of its name, or appended. */
export function upsertPlan(plans: readonly SyncPlan[], plan: SyncPlan): SyncPlan[] {
  const i = plans.findIndex((p) => p.name === plan.name);
  if (i < 0) return [...plans, plan];
  const out = [...plans];
  out[i] = plan;
  return out;
}

/**
 * Renames the plan `from` to `to`. A name is a plan's identity, so a name that
 * another plan already has is refused (null).
 */
export function renamePlan(plans: readonly SyncPlan[], from: string, to: string): SyncPlan[] | null {
  if (from === to) return [...plans];
  if (plans.some((p) => p.name === to)) return null;
  return plans.map((p) => (p.name === from ? { ...p, name: to } : p));
}

/** The text of a "no-read|path|reason" or "no-write|path|reason" code: its path, else null. */
export function codePath(text: string, code: "no-read" | "no-write" | "src-empty"): string | null {
  const at = text.indexOf(code + "|");
  if (at < 0) return null;
  const rest = text.slice(at + code.length + 1);
  const bar = rest.indexOf("|");
  return bar < 0 ? rest : rest.slice(0, bar);
}

export interface PlanCounts {
  newCount: number;
  updateCount: number;
  deleteCount: number;
  mkdirCount: number;
  moveCount: number;
  sameCount: number;
  conflictCount: number;
  totalBytes: number;
}

export function countsOf(r: Partial<PlanCounts> | null | undefined): PlanCounts {
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return {
    newCount: n(r?.newCount),
    updateCount: n(r?.updateCount),
    deleteCount: n(r?.deleteCount),
    mkdirCount: n(r?.mkdirCount),
    moveCount: n(r?.moveCount),
    sameCount: n(r?.sameCount),
    conflictCount: n(r?.conflictCount),
    totalBytes: n(r?.totalBytes),
  };
}

/** Steps that change something; conflicts are only shown. */
export function changeCount(c: PlanCounts): number {
  return c.newCount + c.updateCount + c.deleteCount + c.mkdirCount + c.moveCount;
}

/** One preview row: icon, path and the row's class. */
export function actionRow(a: SyncAction): { icon: string; path: string; cls: string } {
  const icons: Record<string, string> = { new: "＋", update: "↑", delete: "🗑", move: "↦", conflict: "⚠" };
  const path = a.action === "move" ? `${a.from ?? ""} → ${a.rel}` : a.rel;
  return { icon: icons[a.action] ?? "📁", path, cls: "a-" + a.action };
}

/**
 * The preview's rows: every conflict and deletion first (a user must see what is
 * left alone and what goes, however many new files there are), then the other
 * steps up to `cap` rows; `more` counts the ones left out.
 */
export function previewRows(actions: readonly SyncAction[], cap: number): { rows: SyncAction[]; more: number } {
  const conflicts = actions.filter((a) => a.action === "conflict");
  const deletes = actions.filter((a) => a.action === "delete");
  const rest = actions.filter((a) => a.action !== "conflict" && a.action !== "delete");
  const room = Math.max(0, cap - conflicts.length - deletes.length);
  return { rows: [...conflicts, ...deletes, ...rest.slice(0, room)], more: Math.max(0, rest.length - room) };
}

/**
 * The files a mirror's plan deletes when that is more than half of the files on
 * the destination or more than 1,000 (the run asks once more), else 0.
 */
export function massDeletion(actions: readonly SyncAction[], counts: PlanCounts): number {
  const deleted = actions.filter((a) => a.action === "delete" && !a.isDir).length;
  // The destination's files: those the plan leaves, replaces, moves away or deletes.
  const onDestination = counts.sameCount + counts.updateCount + counts.conflictCount + counts.moveCount + deleted;
  return deleted > 1000 || deleted * 2 > onDestination ? deleted : 0;
}

/**
 * The result of a compare and the parameters it ran with. Any edit of the form
 * drops it, also one made while the compare runs (the result that then arrives
 * belongs to the old form and is thrown away); Run applies the stored parameters,
 * never the form as it is at that moment.
 */
export class PlanHolder {
  private generation = 0;
  private held: { params: SyncParams; actions: SyncAction[]; counts?: PlanCounts } | null = null;

  /** The form changed: the held plan no longer matches it. */
  edit(): void {
    this.generation++;
    this.held = null;
  }

  /** A compare starts with `params`; hand the answer to the returned function. */
  begin(params: SyncParams): (actions: SyncAction[] | null, counts?: PlanCounts) => boolean {
    this.edit();
    const at = this.generation;
    const frozen = structuredClone(params);
    return (actions, counts) => {
      if (at !== this.generation) return false;
      this.held = actions && actions.length > 0 ? { params: frozen, actions, counts } : null;
      return true;
    };
  }

  /** What Run applies, with the parameters the compare ran with. */
  plan(): { params: SyncParams; actions: SyncAction[]; counts?: PlanCounts } | null {
    return this.held;
  }
}

/** The skipped items that match a filter text, on path or reason, ignoring case. */
export function filterSkipped(items: readonly SkippedItem[], filter: string): SkippedItem[] {
  const f = filter.trim().toLowerCase();
  if (!f) return [...items];
  return items.filter((i) => i.rel.toLowerCase().includes(f) || i.reason.toLowerCase().includes(f));
}

/** Whether a skipped reason points at missing permissions. */
export function permissionTrouble(items: readonly SkippedItem[]): boolean {
  return items.some((i) => /not permitted|permission denied/i.test(i.reason));
}

/** The clipboard text of the skipped list: path, tab, reason, one per line. */
export function skippedText(items: readonly SkippedItem[]): string {
  return items.map((i) => `${i.rel}\t${i.reason}`).join("\n");
}
