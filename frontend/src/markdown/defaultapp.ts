// The one-time question whether the program should open Markdown files, and
// the "Default for .md…" button. The backend keeps the asked marker.

import {
  MakeMarkdownDefault,
  MarkdownDefaultAsked,
  MarkdownDefaultState,
  SetMarkdownDefaultAsked,
} from "../bridge/api.gen";
import { translate } from "../i18n";
import { askConfirm } from "../ui/dialogs";
import { modalOpen } from "../ui/dom";
import { onMac } from "../ui/env";
import { errorText, reportError, reportOk, setStatus } from "../ui/status";
import { askDefaultKey } from "./wording";

const RETRY_MS = 3000;
const MAX_RETRIES = 40;

/** Shown while the program could become the default and is not known to be it. */
export async function updateDefaultButton(btn: HTMLElement): Promise<void> {
  try {
    const s = await MarkdownDefaultState();
    btn.hidden = !(s.supported && !(s.known && s.isDefault));
  } catch {
    btn.hidden = true;
  }
}

/** Makes the program the default and says how that went; `after` runs in any case. */
export async function makeDefault(after?: () => void): Promise<void> {
  try {
    await MakeMarkdownDefault();
    const s = await MarkdownDefaultState();
    if (s.mode === "direct") {
      if (s.isDefault) reportOk(translate("md.defaultSet"));
      else setStatus(translate("md.err.setDefault"), "err");
    }
  } catch (err) {
    const text = errorText(err);
    if (text.startsWith("md.err.")) setStatus(translate(text.split(/\s/)[0]), "err");
    else reportError(err);
  }
  after?.();
}

let running = false;

/** Asks once per installation, when no dialog or the agreement is in the way. */
export async function markdownDefaultPrompt(attempt = 0, after?: () => void): Promise<void> {
  if (attempt === 0) {
    if (running) return;
    running = true;
  }
  let retrying = false;
  try {
    if (await MarkdownDefaultAsked()) return;
    const s = await MarkdownDefaultState();
    if (!s.supported || (s.known && s.isDefault)) {
      await SetMarkdownDefaultAsked();
      return;
    }
    if (modalOpen()) {
      if (attempt < MAX_RETRIES) {
        retrying = true;
        setTimeout(() => void markdownDefaultPrompt(attempt + 1, after), RETRY_MS);
      }
      return;
    }
    await SetMarkdownDefaultAsked();
    if (await askConfirm(translate(askDefaultKey(s, onMac)))) await makeDefault(after);
  } catch {
    // Asked again at the next start.
  } finally {
    if (!retrying) running = false;
  }
}
