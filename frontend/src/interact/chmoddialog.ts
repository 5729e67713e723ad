// The permissions dialog: nine boxes and the octal field kept in step, and
// "recursive" for folders, which keeps its state from the last use.

import type { FileEntry } from "../bridge/api.gen";
import { translate } from "../i18n";
import { listPane } from "../panes/panes";
import { inTurn, untilClosed } from "../ui/dialogs";
import { byId } from "../ui/dom";
import type { Side } from "../model/state";
import { reportError, reportOk } from "../ui/status";
import { bitsFromOctal, octalFromBits, validOctal } from "./chmod";
import { sideFs } from "../panes/sidefs";
import type { PaneTab } from "../panes/paneview";

let recursiveLast = false;

function parts() {
  const dialog = byId<HTMLDialogElement>("chmodDialog");
  return {
    dialog,
    path: dialog.querySelector(".path") as HTMLElement,
    boxes: [...dialog.querySelectorAll<HTMLInputElement>("input[data-bit]")],
    octal: dialog.querySelector("input.octal") as HTMLInputElement,
    recursiveRow: dialog.querySelector(".recursiveRow") as HTMLElement,
    recursive: dialog.querySelector("input.recursive") as HTMLInputElement,
    apply: dialog.querySelector('button[value="apply"]') as HTMLButtonElement,
  };
}

function setBoxes(bits: number): void {
  for (const box of parts().boxes) box.checked = (bits & Number(box.dataset.bit)) !== 0;
}

export function wireChmodDialog(): void {
  const p = parts();
  for (const box of p.boxes)
    box.addEventListener("change", () => {
      const bits = p.boxes.reduce((sum, b) => (b.checked ? sum | Number(b.dataset.bit) : sum), 0);
      p.octal.value = octalFromBits(bits, p.octal.value);
      p.apply.disabled = false;
    });
  p.octal.addEventListener("input", () => {
    const bits = bitsFromOctal(p.octal.value);
    if (bits !== null) setBoxes(bits);
    p.apply.disabled = !validOctal(p.octal.value);
  });
  // Enter in the field applies (the form's first button would be Cancel).
  p.octal.addEventListener("keydown", (ev) => {
    if (ev.key !== "Enter" || ev.isComposing) return;
    ev.preventDefault();
    if (!p.apply.disabled) p.dialog.close("apply");
  });
}

/**
 * The entry's whole mode as four digits. The listing carries only the nine
 * permission bits; sent back as they are, they would clear the set-id and
 * sticky bits, so the dialog asks for the whole mode and keeps the listing's
 * only when that question fails.
 */
async function wholeMode(tab: PaneTab, side: Side, entry: FileEntry): Promise<string> {
  try {
    const { modeOctal } = await sideFs(tab, side).details(entry.path);
    if (/^[0-7]{4}$/.test(modeOctal)) return modeOctal;
  } catch {
    // the listing's mode below
  }
  return entry.modeOctal;
}

export async function chmodDialog(tab: PaneTab, side: Side, entry: FileEntry): Promise<void> {
  const p = parts();
  const answer = await inTurn(async () => {
    const mode = await wholeMode(tab, side, entry);
    p.path.textContent = entry.path;
    p.octal.value = mode;
    setBoxes(bitsFromOctal(mode) ?? 0);
    p.apply.disabled = !validOctal(mode);
    p.recursiveRow.hidden = !entry.isDir;
    p.recursive.checked = recursiveLast;
    p.dialog.returnValue = "";
    if (!p.dialog.open) p.dialog.showModal();
    p.octal.focus();
    p.octal.select();
    return untilClosed(p.dialog);
  });
  if (entry.isDir) recursiveLast = p.recursive.checked;
  if (answer !== "apply" || !validOctal(p.octal.value)) return;
  const text = p.octal.value;
  try {
    // Sent as shown: the backend applies a numeric mode as chmod(1) does, so the
    // special digit the field shows is the one the entry gets.
    await sideFs(tab, side).chmod(entry.path, text, entry.isDir && p.recursive.checked);
    reportOk(translate("status.chmodSet", { mode: text }));
    // The entry stays the current one, with its new mode.
    await listPane(tab, side, tab[side].dir, entry.path);
  } catch (err) {
    reportError(err);
  }
}
