// The common modal dialogs: confirm, alert, input. Each is a <dialog> of the
// page; Escape cancels. Every question of the page waits for its turn in one
// queue, so a dialog is never reused while it still waits for its answer and
// one OK answers exactly the question on screen.

import { byId } from "./dom";

/** Shows questions one after the other, each once the one before it has been answered. */
export class DialogQueue {
  private tail: Promise<unknown> = Promise.resolve();

  /** Runs `show` when every question asked before it has been answered; answers what `show` answers. */
  inTurn<T>(show: () => Promise<T>): Promise<T> {
    const answer = this.tail.then(show);
    // A question that failed must not hold up the ones behind it.
    this.tail = answer.catch(() => undefined);
    return answer;
  }
}

const queue = new DialogQueue();

/** Shows a modal question of any kind in the page's one queue of questions. */
export function inTurn<T>(show: () => Promise<T>): Promise<T> {
  return queue.inTurn(show);
}

/** Seconds after which an alert closes by itself; 0 keeps it until OK. */
let alertAutoClose = 0;

export function setAlertAutoClose(seconds: number): void {
  alertAutoClose = seconds;
}

function part<T extends HTMLElement>(dialog: HTMLElement, selector: string): T {
  return dialog.querySelector(selector) as T;
}

/** The return value of `dialog` once it has closed. */
export function untilClosed(dialog: HTMLDialogElement): Promise<string> {
  return new Promise((resolve) => dialog.addEventListener("close", () => resolve(dialog.returnValue), { once: true }));
}

function open(dialog: HTMLDialogElement): void {
  dialog.returnValue = "";
  if (!dialog.open) dialog.showModal();
}

/** Yes only when OK closed the dialog. */
export function askConfirm(message: string): Promise<boolean> {
  return inTurn(async () => {
    const dialog = byId<HTMLDialogElement>("confirmDialog");
    part(dialog, ".msg").textContent = message;
    open(dialog);
    part<HTMLButtonElement>(dialog, "button.primary").focus();
    return (await untilClosed(dialog)) === "ok";
  });
}

/** Resolves when the alert is closed, by OK or by itself after the auto-close time. */
export function showAlert(message: string, kind = ""): Promise<void> {
  return inTurn(async () => {
    const dialog = byId<HTMLDialogElement>("alertDialog");
    part(dialog, ".msg").textContent = message;
    dialog.className = kind ? `alert-${kind}` : "";
    open(dialog);
    part<HTMLButtonElement>(dialog, "button.primary").focus();
    const seconds = alertAutoClose;
    const timer = seconds > 0 ? setTimeout(() => dialog.open && dialog.close("ok"), seconds * 1000) : null;
    await untilClosed(dialog);
    if (timer !== null) clearTimeout(timer);
  });
}

/**
 * What OK does in the prompt while it is open: the typed text's fate. It
 * answers a message to show in the dialog, which then stays open with the
 * text as typed, or null to close it.
 */
export type PromptAttempt = (text: string) => Promise<string | null> | string | null;

let promptAttempt: PromptAttempt | null = null;
let attempting = false;

/**
 * The trimmed text for OK, null for Cancel. With `attempt`, OK first runs it
 * on the text and the dialog stays open, text and all, while it refuses.
 */
export function askInput(title: string, initial = "", attempt?: PromptAttempt): Promise<string | null> {
  return inTurn(async () => {
    const dialog = byId<HTMLDialogElement>("promptDialog");
    part(dialog, ".title").textContent = title;
    const input = part<HTMLInputElement>(dialog, "input");
    const err = part(dialog, ".err");
    err.hidden = true;
    err.textContent = "";
    input.value = initial;
    promptAttempt = attempt ?? null;
    open(dialog);
    input.focus();
    input.select();
    const answer = await untilClosed(dialog);
    promptAttempt = null;
    return answer === "ok" ? input.value.trim() : null;
  });
}

/** OK in the prompt: closes it, or, with an attempt, closes it only when the attempt accepts. */
async function promptOk(dialog: HTMLDialogElement): Promise<void> {
  const attempt = promptAttempt;
  if (!attempt) {
    dialog.close("ok");
    return;
  }
  if (attempting) return;
  const input = part<HTMLInputElement>(dialog, "input");
  const ok = part<HTMLButtonElement>(dialog, "button.primary");
  const err = part(dialog, ".err");
  attempting = true;
  ok.disabled = true;
  let refusal: string | null;
  try {
    refusal = await attempt(input.value.trim());
  } catch (e) {
    refusal = e instanceof Error ? e.message : String(e);
  } finally {
    attempting = false;
    ok.disabled = false;
  }
  if (!dialog.open) return;
  if (refusal === null) {
    dialog.close("ok");
    return;
  }
  err.textContent = refusal;
  err.hidden = false;
  input.focus();
}

/** Enter in the prompt's field is OK. */
export function wireDialogs(): void {
  const prompt = byId<HTMLDialogElement>("promptDialog");
  part<HTMLInputElement>(prompt, "input").addEventListener("keydown", (ev) => {
    if (ev.key === "Enter" && !ev.isComposing) {
      ev.preventDefault();
      void promptOk(prompt);
    }
  });
  part<HTMLFormElement>(prompt, "form").addEventListener("submit", (ev) => {
    if ((ev.submitter as HTMLButtonElement | null)?.value !== "ok") return;
    ev.preventDefault();
    void promptOk(prompt);
  });
  // A refused attempt is still being answered: Cancel waits for it.
  prompt.addEventListener("cancel", (ev) => {
    if (attempting) ev.preventDefault();
  });
}
