// Text to the clipboard: through the backend (the desktop window's own
// clipboard), or, where the backend has none (a browser on the loopback
// server), through the browser.

import { CopyToClipboard } from "../bridge/api.gen";

function copyBySelection(text: string): boolean {
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.append(area);
  const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  area.select();
  let ok = false;
  try {
    ok = document.execCommand("copy");
  } catch {
    ok = false;
  }
  area.remove();
  before?.focus();
  return ok;
}

/** Resolves when the text is on the clipboard; rejects with the backend's reason when no way worked. */
export async function copyText(text: string): Promise<void> {
  try {
    await CopyToClipboard(text);
    return;
  } catch (backendErr) {
    try {
      if (navigator.clipboard?.writeText) {
        await navigator.clipboard.writeText(text);
        return;
      }
    } catch {
      // Refused (no permission, page not focused): try the selection below.
    }
    if (copyBySelection(text)) return;
    throw backendErr;
  }
}
