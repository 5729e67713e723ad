// The update pill in the tab bar, the update dialog and the install phases.

import { CheckForUpdate, InstallUpdate, OpenURL, type UpdateInfo } from "../bridge/api.gen";
import { on } from "../bridge/runtime";
import { translate } from "../i18n";
import { byId } from "../ui/dom";
import { reportError } from "../ui/status";
import { phaseText, readPhase } from "./model";

let known: UpdateInfo | null = null;

export function knownUpdate(): UpdateInfo | null {
  return known;
}

/** Remembers a found update and shows the pill. */
export function noteUpdate(info: UpdateInfo): void {
  known = info;
  const pill = byId<HTMLButtonElement>("updatePill");
  pill.textContent = translate("pill.update", { version: info.version });
  pill.hidden = false;
}

function openRelease(): void {
  if (known?.url) OpenURL(known.url).catch(reportError);
}

/** The update dialog for the known update; the notes are shown as plain text. */
export function openUpdateDialog(): void {
  if (!known) return;
  const dialog = byId<HTMLDialogElement>("updateDialog");
  byId("updVersion").textContent = translate("update.newVersion", { version: known.version });
  byId("updNotes").textContent = known.notes ?? "";
  byId("updProgress").hidden = true;
  byId<HTMLButtonElement>("updInstall").disabled = false;
  dialog.returnValue = "";
  if (!dialog.open) dialog.showModal();
}

function showPhase(payload: unknown): void {
  const { phase, message } = readPhase(payload);
  const line = byId("updProgress");
  line.hidden = false;
  const text = phaseText(phase, message);
  line.textContent = "key" in text ? translate(text.key, text.params) : text.text;
  if (phase === "error") byId<HTMLButtonElement>("updInstall").disabled = false;
  if (phase === "fallback") openRelease();
}

export function wireUpdates(): void {
  byId("updatePill").addEventListener("click", openUpdateDialog);
  byId("updPage").addEventListener("click", () => {
    byId<HTMLDialogElement>("updateDialog").close("page");
    openRelease();
  });
  byId("updInstall").addEventListener("click", () => {
    const line = byId("updProgress");
    line.hidden = false;
    line.textContent = translate("update.starting");
    byId<HTMLButtonElement>("updInstall").disabled = true;
    InstallUpdate().catch((err) => showPhase({ phase: "error", message: String(err?.message ?? err) }));
  });
  on("update:install", showPhase);
}

/** The one check at start-up: a result shows the pill, failures are ignored. */
export function checkAtStartup(): void {
  CheckForUpdate()
    .then((info) => info && noteUpdate(info))
    .catch(() => {});
}
