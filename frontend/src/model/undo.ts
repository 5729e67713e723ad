// The page's undo stack: what the entry operations, copies, moves and batch
// renames did, as steps that reverse them. The stack and the counting of the
// steps' outcomes live here without DOM; interact/undoui.ts runs the steps.

import type { Side, TabState } from "./state";

export type UndoOp =
  /**
   * Rename `from` back to `to`; `local` names the side when it is not the
   * entry's own (a move across sides brings its local originals back from
   * the trash while the entry's other steps act on the server).
   */
  | { k: "move"; from: string; to: string; local?: boolean }
  /** Remove a folder the operation created (only while it is empty). */
  | { k: "rmdir"; path: string }
  /** Move a local item the operation created to the trash. */
  | { k: "trash"; path: string }
  /** Delete a server item the operation created. */
  | { k: "rmRemote"; path: string };

export interface UndoEntry {
  /** Translated description, e.g. "Rename (1)". */
  label: string;
  /** The tab whose panes are listed again afterwards; it may be closed by then. */
  tab: TabState | null;
  sides: Side[];
  local: boolean;
  connID: string;
  /** A step whose item has vanished counts as done (a moved item deleted since). */
  quietMissing: boolean;
  ops: UndoOp[];
  /** Instead of steps: the message key of the reason why this cannot be undone. */
  blocked?: string;
}

export const UNDO_LIMIT = 30;

export class UndoStack {
  private readonly entries: UndoEntry[] = [];

  constructor(private readonly limit = UNDO_LIMIT) {}

  /** Records an entry; one with neither steps nor a reason is ignored. The oldest falls out beyond the limit. */
  push(entry: UndoEntry): void {
    if (!entry.blocked && entry.ops.length === 0) return;
    this.entries.push(entry);
    if (this.entries.length > this.limit) this.entries.splice(0, this.entries.length - this.limit);
  }

  pop(): UndoEntry | undefined {
    return this.entries.pop();
  }

  peek(): UndoEntry | undefined {
    return this.entries[this.entries.length - 1];
  }

  get size(): number {
    return this.entries.length;
  }
}

/** The page's one undo stack; it lives as long as the page. */
export const undoStack = new UndoStack();

export function pushUndo(entry: UndoEntry): void {
  undoStack.push(entry);
}

/**
 * Whether a step's answer counts as done: the empty answer, and "missing"
 * when the entry tolerates vanished items. "exists", "notempty", "notrash",
 * another "missing" and any error text count as skipped.
 */
export function stepDone(answer: string, quietMissing: boolean): boolean {
  return answer === "" || (quietMissing && answer === "missing");
}

/**
 * Runs the steps newest first; a step that throws gives its error text as
 * the answer, and no failure stops the others. Answers the number skipped.
 */
export async function runSteps(entry: UndoEntry, exec: (op: UndoOp) => Promise<string>): Promise<number> {
  let skipped = 0;
  for (let i = entry.ops.length - 1; i >= 0; i--) {
    let answer: string;
    try {
      answer = await exec(entry.ops[i]);
    } catch (err) {
      answer = err instanceof Error ? err.message : String(err) || "error";
    }
    if (!stepDone(typeof answer === "string" ? answer : String(answer), entry.quietMissing)) skipped++;
  }
  return skipped;
}

/** Number of steps that delete on a server; undoing them asks first. */
export function remoteDeletions(entry: UndoEntry): number {
  return entry.ops.filter((op) => op.k === "rmRemote").length;
}

/** "Ctrl+Z", or "⌘Z" on macOS, as shown beside the undo menu item. */
export function undoShortcut(mac: boolean): string {
  return mac ? "⌘Z" : "Ctrl+Z";
}
