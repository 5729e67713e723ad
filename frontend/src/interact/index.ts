// The pane interaction's wiring at start-up: the command bar, the dialogs of
// this feature, drops, and the editor's events.

import "./interact.css";
import { on } from "../bridge/runtime";
import { translate } from "../i18n";
import { byId } from "../ui/dom";
import { reportOk, setStatus } from "../ui/status";
import { wireChmodDialog } from "./chmoddialog";
import { runCommand } from "./commands";
import { wireDrops } from "./dnd";
import { wireInfoDialog } from "./infodialog";
import type { Command } from "./keymap";

export { openEntry } from "./commands";
export { paneContextMenu } from "./menus";
export { wirePaneDrops } from "./dnd";
export { hooks } from "./hooks";
export { undoLast } from "./undoui";

export function wireInteraction(): void {
  wireInfoDialog();
  wireChmodDialog();
  wireDrops();
  byId("cmdbar").addEventListener("click", (ev) => {
    const btn = (ev.target as Element).closest<HTMLButtonElement>("[data-cmd]");
    if (btn && !btn.disabled) runCommand(btn.dataset.cmd as Command);
  });
  // Saves of a file edited from a server, written back by the backend's watcher.
  on("edit:uploaded", (name: unknown) => reportOk(translate("status.serverSaved", { name: String(name ?? "") })));
  // Changes that never reached the server stay in a local copy; the user must know where.
  on("edit:kept", (name: unknown, path: unknown) =>
    setStatus(translate("status.editKept", { name: String(name ?? ""), path: String(path ?? "") }), "err"),
  );
}
