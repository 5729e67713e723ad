// The keep-or-replace question asked before a copy into a folder that
// already holds some of the names.

import { translate } from "../i18n";
import type { CopyMode } from "./conflicts";
import { inTurn, untilClosed } from "../ui/dialogs";
import { byId } from "../ui/dom";

/** "Copy n item(s) to: DIR" with "Add (keep existing)" and "Replace"; null when closed any other way. */
export function askKeepOrReplace(count: number, dir: string): Promise<CopyMode | null> {
  return inTurn(() => showKeepOrReplace(count, dir));
}

async function showKeepOrReplace(count: number, dir: string): Promise<CopyMode | null> {
  const dialog = byId<HTMLDialogElement>("copyConfirmDialog");
  dialog.querySelector(".text")!.textContent = translate("copyc.text", { n: count });
  dialog.querySelector(".dir")!.textContent = dir;
  dialog.returnValue = "";
  if (!dialog.open) dialog.showModal();
  dialog.querySelector<HTMLButtonElement>('button[value="merge"]')!.focus();
  const answer = await untilClosed(dialog);
  return answer === "merge" || answer === "replace" ? answer : null;
}
