// The keep-or-replace question asked before a copy or a move into a folder
// that already holds some of the names: it names the first few of them and
// marks those whose file in the target is the newer one.

import { translate } from "../i18n";
import { clashList, type Clash, type CopyMode } from "./conflicts";
import { inTurn, untilClosed } from "../ui/dialogs";
import { byId, el } from "../ui/dom";

/** "Copy n item(s) to: DIR" with "Add (keep existing)" and "Replace"; null when closed any other way. */
export function askKeepOrReplace(count: number, dir: string, clashes: readonly Clash[], move = false): Promise<CopyMode | null> {
  return inTurn(() => showKeepOrReplace(count, dir, clashes, move));
}

async function showKeepOrReplace(count: number, dir: string, clashes: readonly Clash[], move: boolean): Promise<CopyMode | null> {
  const dialog = byId<HTMLDialogElement>("copyConfirmDialog");
  dialog.querySelector(".text")!.textContent = translate(move ? "copyc.textMove" : "copyc.text", { n: count });
  dialog.querySelector(".dir")!.textContent = dir;
  const { shown, more } = clashList(clashes);
  dialog.querySelector(".clash-head")!.textContent = translate("copyc.exists", { n: clashes.length });
  const rows = shown.map((c) => {
    const li = el("li", c.newer ? "newer" : "");
    li.append(el("span", "nm", c.name));
    if (c.newer) li.append(el("span", "mark", translate("copyc.newer")));
    return li;
  });
  if (more > 0) rows.push(el("li", "more", translate("copyc.more", { n: more })));
  dialog.querySelector(".clash")!.replaceChildren(...rows);
  dialog.returnValue = "";
  if (!dialog.open) dialog.showModal();
  dialog.querySelector<HTMLButtonElement>('button[value="merge"]')!.focus();
  const answer = await untilClosed(dialog);
  return answer === "merge" || answer === "replace" ? answer : null;
}
