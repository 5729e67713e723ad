// Applying and saving the page's settings record (listing font, hidden files,
// global thumbnails, sidebar).

import { SetUIScale } from "../bridge/api.gen";
import { relistAll } from "../panes/panes";
import { hasPanes } from "../panes/paneview";
import { refreshSidebar } from "../sidebar/sidebar";
import { setAlertAutoClose } from "../ui/dialogs";
import { byId } from "../ui/dom";
import { page } from "../model/state";
import { serializeUiSettings, stepFileFont, type UiSettings } from "../model/uisettings";

/** Writes all six keys; a failed write is ignored. */
export function saveUiSettings(): void {
  SetUIScale(serializeUiSettings(page.ui)).catch(() => {});
}

function applyFileFont(): void {
  document.documentElement.style.setProperty("--file-font", `${page.ui.file}px`);
  for (const tab of page.tabs) {
    if (!hasPanes(tab)) continue;
    tab.panes.local.listing.setFont(page.ui.file);
    tab.panes.remote.listing.setFont(page.ui.file);
  }
}

function drawToggles(): void {
  byId("btnHidden").classList.toggle("struck", page.ui.hideHidden);
  byId("btnThumbsAll").classList.toggle("on", page.ui.thumbsGlobal);
  byId("btnSidebar").classList.toggle("on", page.ui.sidebar);
  byId("sidebar").hidden = !page.ui.sidebar;
}

/** Takes a freshly read record: font, button states and sidebar visibility. */
export function applyUiSettings(ui: UiSettings): void {
  page.ui = { ...ui };
  setAlertAutoClose(ui.dialogHide);
  applyFileFont();
  drawToggles();
}

/** "A+" / "A−" and the keyboard: +1, −1, or 0 to reset. */
export function changeFileFont(delta: number): void {
  const next = stepFileFont(page.ui.file, delta);
  if (next === page.ui.file) return;
  page.ui.file = next;
  applyFileFont();
  saveUiSettings();
}

export function toggleHidden(): void {
  page.ui.hideHidden = !page.ui.hideHidden;
  drawToggles();
  saveUiSettings();
  relistAll();
}

export function toggleThumbsGlobal(): void {
  page.ui.thumbsGlobal = !page.ui.thumbsGlobal;
  drawToggles();
  saveUiSettings();
  relistAll();
}

export function toggleSidebar(): void {
  page.ui.sidebar = !page.ui.sidebar;
  drawToggles();
  saveUiSettings();
  if (page.ui.sidebar) void refreshSidebar();
}
