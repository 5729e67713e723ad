// The settings dialog: language, version and updates, settings transfer, theme and
// auto-close time. The AI engine and key section mounts into "#settingsAiSlot"
// through `settingsSlot`, filled by whoever brings it.

import "./settings.css";
import { CheckForUpdate, ExportSettings, GetVersion, ImportSettings, LatestVersion, SetLang, SetTheme, SetUIScale } from "../bridge/api.gen";
import { currentLanguage, languages, setLanguage, translate, translatePage } from "../i18n";
import { page } from "../model/state";
import { serializeUiSettings } from "../model/uisettings";
import { applyTheme, currentTheme } from "../theme/apply";
import { DEFAULT_THEME } from "../theme/themes";
import { setAlertAutoClose, showAlert, untilClosed } from "../ui/dialogs";
import { byId, el } from "../ui/dom";
import { onMac, onWindows } from "../ui/env";
import { errorText, reportError, reportOk } from "../ui/status";
import { credentialStoreHintKey, importSummary, parseAutoClose } from "./model";
import { deleteProfile, drawThemePreview, editProfile, fillThemeSelect, isCustom } from "./themeui";
import { noteUpdate, openUpdateDialog } from "./update";

/** A section that lives in the settings dialog but comes with another feature (the AI engine and key). */
export interface SettingsSection {
  /** Fills the section each time the dialog opens. */
  open(slot: HTMLElement): void | Promise<void>;
  /**
   * Runs on Save before the language changes. A failure handed to `report` is
   * shown and the save goes on; a thrown one is shown and stops the rest of it.
   */
  save(slot: HTMLElement, report: (err: unknown) => void): Promise<void>;
}

export const settingsSlot: { ai?: SettingsSection } = {};

/** Where the AI key is kept on this platform: the message key of the key field's hint. */
export function credentialStoreHint(): string {
  return credentialStoreHintKey(onMac ? "mac" : onWindows ? "windows" : "other");
}

let languagesFilled = false;
let openedTheme = DEFAULT_THEME;

function themeSelect(): HTMLSelectElement {
  return byId<HTMLSelectElement>("setTheme");
}

function drawThemeButtons(): void {
  const custom = isCustom(themeSelect().value);
  byId<HTMLButtonElement>("setEditProfile").disabled = !custom;
  byId<HTMLButtonElement>("setDelProfile").disabled = !custom;
  drawThemePreview(byId("setPreview"), themeSelect().value);
}

function setLine(id: string, text: string, cls = ""): void {
  const line = byId(id);
  line.replaceChildren();
  line.className = `status-line ${cls}`.trim();
  line.textContent = text;
}

async function checkForUpdates(): Promise<void> {
  setLine("setUpdateStatus", translate("status.searching"));
  try {
    const info = await CheckForUpdate();
    if (info) {
      noteUpdate(info);
      setLine("setUpdateStatus", translate("update.available", { version: info.version }), "strong accent");
      byId<HTMLDialogElement>("settingsDialog").close("cancel");
      openUpdateDialog();
      return;
    }
    const [cur, online] = await Promise.all([GetVersion(), LatestVersion()]);
    const line = byId("setUpdateStatus");
    setLine("setUpdateStatus", "");
    line.append(
      el("span", "accent", translate("update.current")),
      " ",
      online ? translate("update.currentBoth", { cur, online }) : translate("update.currentOffline", { cur }),
    );
  } catch (err) {
    setLine("setUpdateStatus", translate("err.generic", { msg: errorText(err) }));
  }
}

async function exportSettings(): Promise<void> {
  setLine("setTransferStatus", "");
  try {
    const path = await ExportSettings();
    if (path) setLine("setTransferStatus", translate("settings.exportOk"), "accent");
  } catch (err) {
    await showAlert(errorText(err), "error");
  }
}

async function importSettings(): Promise<void> {
  setLine("setTransferStatus", "");
  try {
    const done = await ImportSettings();
    const lines = importSummary(done);
    if (lines.length > 0) {
      await showAlert(lines.map(({ key, params }) => translate(key, params)).join("\n"));
      if (done.files > 0) location.reload();
    }
  } catch (err) {
    await showAlert(errorText(err), "error");
  }
}

/**
 * Save: theme, auto-close, the mounted section, then the language. A failure of
 * one value is reported and the others are still saved (only a failed key stops
 * the language change); "saved" is shown only when nothing failed.
 */
async function save(): Promise<void> {
  let failed = false;
  const report = (err: unknown): void => {
    failed = true;
    reportError(err);
  };
  const theme = applyTheme(themeSelect().value);
  try {
    await SetTheme(theme);
  } catch (err) {
    report(err);
  }
  const seconds = parseAutoClose(byId<HTMLInputElement>("setErrHide").value);
  if (seconds !== null) {
    page.ui.dialogHide = seconds;
    setAlertAutoClose(seconds);
    SetUIScale(serializeUiSettings(page.ui)).catch(() => {});
  }
  if (settingsSlot.ai) {
    try {
      await settingsSlot.ai.save(byId("settingsAiSlot"), report);
    } catch (err) {
      reportError(err);
      return;
    }
  }
  const lang = byId<HTMLSelectElement>("setLang").value;
  if (lang && lang !== currentLanguage() && setLanguage(lang)) {
    SetLang(lang).catch(() => {});
    translatePage(document.body);
  }
  if (!failed) reportOk(translate("status.settingsSaved"));
}

/** The save of the dialog's last Save, until it has finished: opened again, the dialog shows its outcome. */
let saving: Promise<void> = Promise.resolve();

export async function openSettings(): Promise<void> {
  const dialog = byId<HTMLDialogElement>("settingsDialog");
  if (dialog.open) return;
  await saving;
  if (dialog.open) return;
  openedTheme = currentTheme();
  fillThemeSelect(themeSelect(), openedTheme);
  const langSelect = byId<HTMLSelectElement>("setLang");
  if (!languagesFilled) {
    for (const l of languages) langSelect.append(new Option(l.name, l.code));
    languagesFilled = true;
  }
  langSelect.value = currentLanguage();
  setLine("setUpdateStatus", "");
  setLine("setTransferStatus", "");
  drawThemeButtons();
  byId<HTMLInputElement>("setErrHide").value = String(page.ui.dialogHide);
  GetVersion()
    .then((v) => (byId("setVersion").textContent = `Orlith Virudodoz ${v}`))
    .catch(() => {});
  const slot = byId("settingsAiSlot");
  slot.hidden = !settingsSlot.ai;
  if (settingsSlot.ai) await settingsSlot.ai.open(slot);

  dialog.returnValue = "";
  dialog.showModal();
  const how = await untilClosed(dialog);
  if (how === "save") {
    saving = save();
    await saving;
  } else applyTheme(openedTheme);
}

export function wireSettings(): void {
  themeSelect().addEventListener("change", () => {
    applyTheme(themeSelect().value);
    drawThemeButtons();
  });
  byId("setCheckUpdate").addEventListener("click", () => void checkForUpdates());
  byId("setExport").addEventListener("click", () => void exportSettings());
  byId("setImport").addEventListener("click", () => void importSettings());
  byId("setNewProfile").addEventListener("click", async () => {
    const saved = await editProfile(null, themeSelect().value);
    // A saved profile is stored as the theme in use: Cancel keeps it.
    if (saved) openedTheme = saved;
    fillThemeSelect(themeSelect(), currentTheme());
    applyTheme(themeSelect().value);
    drawThemeButtons();
  });
  byId("setEditProfile").addEventListener("click", async () => {
    const name = themeSelect().value;
    if (!isCustom(name)) return;
    const saved = await editProfile(name, name);
    if (saved) openedTheme = saved;
    fillThemeSelect(themeSelect(), currentTheme());
    applyTheme(themeSelect().value);
    drawThemeButtons();
  });
  byId("setDelProfile").addEventListener("click", async () => {
    if (await deleteProfile(themeSelect().value)) {
      fillThemeSelect(themeSelect(), DEFAULT_THEME);
      // Deleting is final: Cancel of the dialog must not bring the deleted theme back.
      openedTheme = DEFAULT_THEME;
      drawThemeButtons();
    }
  });
}
