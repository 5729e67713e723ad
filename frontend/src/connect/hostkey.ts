// The server-key question: shown when a server's key is unknown or differs
// from the stored one. Host, port and fingerprint come from the server side
// and go into the dialog as text only.

import { translate } from "../i18n";
import { inTurn, untilClosed } from "../ui/dialogs";
import { byId } from "../ui/dom";
import type { HostKeyQuestion } from "./connectstep";

/** True only when the user chose to trust the key. It waits for its turn like every other question of the page. */
export function askHostKey(q: HostKeyQuestion): Promise<boolean> {
  return inTurn(() => showQuestion(q));
}

function showQuestion(q: HostKeyQuestion): Promise<boolean> {
  const dialog = byId<HTMLDialogElement>("hostkeyDialog");
  const part = <T extends HTMLElement>(sel: string) => dialog.querySelector(sel) as T;
  const where = { host: q.host, port: q.port || 22 };
  part(".msg").textContent = translate(q.changed ? "hk.changed" : "hk.unknown", where);
  part(".hk-fp").textContent = q.fingerprint || translate("hk.fpUnknown");
  part(".hk-warn").hidden = !q.changed;
  const ok = part<HTMLButtonElement>(".hk-ok");
  ok.textContent = translate(q.changed ? "hk.trustDanger" : "hk.trust");
  ok.classList.toggle("primary", !q.changed);
  ok.classList.toggle("danger", q.changed);
  dialog.classList.toggle("hk-changed", q.changed);
  dialog.returnValue = "";
  dialog.showModal();
  // A changed key must not be trusted by a reflexive Enter.
  (q.changed ? part<HTMLButtonElement>('button[value="cancel"]') : ok).focus();
  return untilClosed(dialog).then((answer) => answer === "ok");
}
