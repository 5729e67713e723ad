// Carrying out a batch of renames one after the other: the planned order (through
// temporary names where files swap or shift names), progress for long lists, the
// failures per row, and the undo entry of the whole batch. No DOM.

import type { UndoOp } from "../model/undo";
import { planRenames, type Move, type Step } from "./plan";

export interface RunOutcome {
  /** Rows whose file now has its new name. */
  done: Set<number>;
  /** Rows that failed, with the error text. */
  failed: Map<number, string>;
  /** Every rename that happened, as undo steps in the order they ran. */
  undo: UndoOp[];
}

export interface Renamer {
  rename(from: string, to: string): Promise<void>;
  key(path: string): string;
  tempFor(path: string): string;
  errorText(err: unknown): string;
  /** Told after every step. */
  progress?(stepsDone: number, steps: number): void;
}

/**
 * Runs the moves. A failed step fails its row; a row whose file was parked under
 * a temporary name and cannot reach its new name goes back to its old one. Later
 * rows whose target is still held by a failed row fail on their own: the rename
 * never replaces an existing entry.
 */
export async function runRenames(moves: readonly Move[], r: Renamer): Promise<RunOutcome> {
  const steps = planRenames(moves, r.key, r.tempFor);
  const out: RunOutcome = { done: new Set(), failed: new Map(), undo: [] };
  const origin = new Map(moves.map((m) => [m.item, m.from]));
  const attempt = async (step: Pick<Step, "from" | "to">): Promise<string | null> => {
    try {
      await r.rename(step.from, step.to);
      out.undo.push({ k: "move", from: step.to, to: step.from });
      return null;
    } catch (err) {
      return r.errorText(err) || "error";
    }
  };
  let count = 0;
  for (const step of steps) {
    r.progress?.(count++, steps.length);
    if (out.failed.has(step.item)) continue;
    const error = await attempt(step);
    if (error === null) {
      if (step.kind !== "park") out.done.add(step.item);
      continue;
    }
    out.failed.set(step.item, error);
    if (step.kind === "unpark") {
      const back = await attempt({ from: step.from, to: origin.get(step.item) ?? step.from });
      if (back !== null) out.failed.set(step.item, `${error} (${step.from})`);
    }
  }
  r.progress?.(steps.length, steps.length);
  return out;
}
