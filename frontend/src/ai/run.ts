// One AI request from a dialog: it shows that it runs, and closing the dialog
// abandons it. An answer that arrives after that, or after a newer request from the
// same dialog, is dropped.

import { LatestOnly } from "../ui/latest";

/** What a dialog offers an AI call: closing it abandons the call. */
export interface Abandonable {
  readonly open: boolean;
  addEventListener(type: "close", listener: () => void): void;
  removeEventListener(type: "close", listener: () => void): void;
}

export type AiOutcome<T> = { ok: true; value: T } | { ok: false; error: unknown };

const guards = new WeakMap<Abandonable, LatestOnly>();

/**
 * Runs `call` while `busy(true)` marks it as running. Resolves to its outcome, or to
 * null when the dialog closed (or a newer call of the same dialog started) before
 * the answer came: the caller then does nothing with it.
 */
export async function runAiCall<T>(
  dialog: Abandonable,
  call: () => Promise<T>,
  busy: (running: boolean) => void,
): Promise<AiOutcome<T> | null> {
  if (!dialog.open) return null;
  let guard = guards.get(dialog);
  if (!guard) {
    guard = new LatestOnly();
    guards.set(dialog, guard);
  }
  const current = guard.begin();
  let closed = false;
  // Closing ends the wait at once: a dialog opened again is not left looking busy
  // while the abandoned request runs out.
  const onClose = () => {
    closed = true;
    if (current()) busy(false);
  };
  dialog.addEventListener("close", onClose);
  busy(true);
  let outcome: AiOutcome<T>;
  try {
    outcome = { ok: true, value: await call() };
  } catch (error) {
    outcome = { ok: false, error };
  } finally {
    dialog.removeEventListener("close", onClose);
  }
  if (closed || !current()) return null;
  busy(false);
  return dialog.open ? outcome : null;
}
