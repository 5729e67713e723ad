// The connection manager dialog. Until saved connections exist it offers the
// local file manager only.

import { byId } from "./dom";
import { page } from "./state";
import { openLocalTab } from "./tabs";

export function openConnectionManager(): void {
  const dialog = byId<HTMLDialogElement>("connDialog");
  if (!dialog.open) dialog.showModal();
}

export function closeConnectionManager(): void {
  const dialog = byId<HTMLDialogElement>("connDialog");
  if (dialog.open) dialog.close();
}

export function wireConnectionManager(): void {
  const dialog = byId<HTMLDialogElement>("connDialog");
  byId("lmLocal").addEventListener("click", () => void openLocalTab("", "", false));
  byId("lmClose").addEventListener("click", () => {
    if (page.tabs.length > 0) dialog.close();
  });
  // With no tab open there is nothing behind the manager to return to.
  dialog.addEventListener("cancel", (ev) => {
    if (page.tabs.length === 0) ev.preventDefault();
  });
  dialog.addEventListener("close", () => {
    if (page.tabs.length === 0) setTimeout(openConnectionManager, 0);
  });
}
