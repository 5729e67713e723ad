// The common modal dialogs: confirm, alert, input. Each is a <dialog> of the
// page; Escape cancels.

import { byId } from "./dom";
import { page } from "../model/state";

function part<T extends HTMLElement>(dialog: HTMLElement, selector: string): T {
  return dialog.querySelector(selector) as T;
}

function closed(dialog: HTMLDialogElement): Promise<string> {
  return new Promise((resolve) => dialog.addEventListener("close", () => resolve(dialog.returnValue), { once: true }));
}

function open(dialog: HTMLDialogElement): void {
  dialog.returnValue = "";
  if (!dialog.open) dialog.showModal();
}

/** Yes only when OK closed the dialog. */
export async function askConfirm(message: string): Promise<boolean> {
  const dialog = byId<HTMLDialogElement>("confirmDialog");
  part(dialog, ".msg").textContent = message;
  open(dialog);
  part<HTMLButtonElement>(dialog, "button.primary").focus();
  return (await closed(dialog)) === "ok";
}

/** Resolves when the alert is closed, by OK or by itself after dialogHide seconds. */
export async function showAlert(message: string, kind = ""): Promise<void> {
  const dialog = byId<HTMLDialogElement>("alertDialog");
  part(dialog, ".msg").textContent = message;
  dialog.className = kind ? `alert-${kind}` : "";
  open(dialog);
  part<HTMLButtonElement>(dialog, "button.primary").focus();
  const seconds = page.ui.dialogHide;
  const timer = seconds > 0 ? setTimeout(() => dialog.open && dialog.close("ok"), seconds * 1000) : null;
  await closed(dialog);
  if (timer !== null) clearTimeout(timer);
}

/** The trimmed text for OK, null for Cancel. */
export async function askInput(title: string, initial = ""): Promise<string | null> {
  const dialog = byId<HTMLDialogElement>("promptDialog");
  part(dialog, ".title").textContent = title;
  const input = part<HTMLInputElement>(dialog, "input");
  input.value = initial;
  open(dialog);
  input.focus();
  input.select();
  return (await closed(dialog)) === "ok" ? input.value.trim() : null;
}

/** Enter in the prompt's field is OK. */
export function wireDialogs(): void {
  const prompt = byId<HTMLDialogElement>("promptDialog");
  part<HTMLInputElement>(prompt, "input").addEventListener("keydown", (ev) => {
    if (ev.key === "Enter" && !ev.isComposing) {
      ev.preventDefault();
      prompt.close("ok");
    }
  });
}
