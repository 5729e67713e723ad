// The agreement gate at start-up: the overlay stays until the current
// version is accepted; declining quits.

import { GetEulaAccepted, QuitApp, SetEulaAccepted } from "../bridge/api.gen";
import { AGREEMENT_PARAGRAPHS, AGREEMENT_TITLE, AGREEMENT_VERSION } from "./agreement";
import { byId, el } from "../ui/dom";

/** Resolves once the user has accepted the current agreement (at once when that happened before). */
export async function agreementGate(): Promise<void> {
  let accepted = "";
  try {
    accepted = (await GetEulaAccepted()).trim();
  } catch {
    accepted = "";
  }
  if (accepted === AGREEMENT_VERSION) return;

  const overlay = byId("eula");
  const text = byId("eulaText");
  const accept = byId<HTMLButtonElement>("eulaAccept");
  const decline = byId<HTMLButtonElement>("eulaDecline");
  const hint = byId("eulaHint");
  text.replaceChildren(el("h2", "", AGREEMENT_TITLE), ...AGREEMENT_PARAGRAPHS.map((p) => el("p", "", p)));
  // Everything behind the overlay is out of reach, keyboard included, until the agreement is accepted.
  const behind = [...document.body.children].filter((n): n is HTMLElement => n instanceof HTMLElement && n !== overlay);
  for (const n of behind) n.inert = true;
  overlay.hidden = false;
  text.scrollTop = 0;

  // Accepting needs the whole text to have been in view.
  const check = () => {
    const atEnd = text.scrollTop + text.clientHeight >= text.scrollHeight - 4;
    if (atEnd) {
      accept.disabled = false;
      hint.hidden = true;
    }
  };
  accept.disabled = true;
  hint.hidden = false;
  text.addEventListener("scroll", check, { passive: true });
  requestAnimationFrame(check);
  accept.focus();

  await new Promise<void>((resolve) => {
    accept.addEventListener("click", () => {
      SetEulaAccepted(AGREEMENT_VERSION).catch(() => {});
      overlay.hidden = true;
      for (const n of behind) n.inert = false;
      resolve();
    });
    decline.addEventListener("click", () => {
      QuitApp().catch(() => {});
    });
  });
}
