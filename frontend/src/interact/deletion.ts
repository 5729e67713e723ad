// The delete operation's decisions: which kind of delete a pane gets, the
// question it asks, what the status line reports and what the undo stack
// records. The DOM part (commands.ts) makes the calls and fills the tally.

import type { UndoOp } from "../model/undo";

/** "trash" for local folders with a trash, permanent deletes for network folders and servers. */
export type DeleteKind = "trash" | "deleteNet" | "deleteServer";

export function deleteKind(local: boolean, network: boolean): DeleteKind {
  if (!local) return "deleteServer";
  return network ? "deleteNet" : "trash";
}

export interface Message {
  key: string;
  params: Record<string, string | number>;
}

export function confirmMessage(kind: DeleteKind, names: readonly string[]): Message {
  return names.length === 1
    ? { key: `confirm.${kind}`, params: { name: names[0] } }
    : { key: `confirm.${kind}Many`, params: { n: names.length } };
}

/** What happened to the entries of one delete. */
export interface DeleteTally {
  /** Entries the user chose. */
  total: number;
  /** Entries that are gone: moved to the trash or deleted. */
  done: number;
  /** Entries without a trash that the user then chose to keep. */
  kept: number;
  /** Entries that found no trash and were put aside for the permanent-delete question. */
  aside: number;
  /** Where trashed entries went, as steps that move them back. */
  moves: UndoOp[];
  lastError: string;
}

export function emptyTally(total: number): DeleteTally {
  return { total, done: 0, kept: 0, aside: 0, moves: [], lastError: "" };
}

/**
 * The status line after a delete. It names only what really went: entries
 * the user kept after the no-trash question are reported as kept, never as
 * deleted, and "moved to the trash" is said only when every entry went there.
 */
export function deleteReport(t: DeleteTally, kind: DeleteKind): Message & { ok: boolean } {
  if (t.lastError) return { key: "status.deleteFail", params: { done: t.done, total: t.total, msg: t.lastError }, ok: false };
  if (t.kept > 0) return { key: "status.deleteKept", params: { done: t.done, total: t.total, kept: t.kept }, ok: true };
  if (kind === "trash" && t.aside === 0)
    return t.total === 1 ? { key: "status.trashed", params: {}, ok: true } : { key: "status.trashedN", params: { n: t.done }, ok: true };
  return t.total === 1 ? { key: "status.deleted", params: {}, ok: true } : { key: "status.deletedN", params: { n: t.done }, ok: true };
}

export type DeleteUndo =
  | { label: Message; ops: UndoOp[] }
  | { label: Message; blocked: string }
  | null;

/**
 * The undo record of a delete: the trash moves when there are any; else,
 * when something went, a record that explains why it cannot be undone —
 * from the system's trash when everything went there, gone for good otherwise.
 */
export function deleteUndo(t: DeleteTally, kind: DeleteKind): DeleteUndo {
  if (t.moves.length) return { label: { key: "undo.lblTrash", params: { n: t.moves.length } }, ops: t.moves };
  if (t.done === 0) return null;
  const label = { key: "undo.lblDelete", params: { n: t.done } };
  return { label, blocked: kind === "trash" && t.aside === 0 ? "undo.fromTrash" : "undo.gone" };
}
