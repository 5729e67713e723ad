// The page's keyboard handler: Escape closes popup menus anywhere; the pane
// keys act on the focused pane of the current tab while no text field has
// the focus and no dialog is open.

import { reloadPane } from "../panes/panes";
import { paneKey } from "../panes/tabview";
import { modalOpen, typingInField } from "./dom";
import { closeMenus } from "./menu";
import { hasPanes, page } from "./state";

export function wireKeys(): void {
  document.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape") closeMenus();
    if (ev.defaultPrevented || typingInField() || modalOpen()) return;
    const tab = page.current;
    if (!hasPanes(tab)) return;
    if (ev.key === "F3") {
      ev.preventDefault();
      void reloadPane(tab, tab.focus);
      return;
    }
    if (paneKey(tab, ev)) ev.preventDefault();
  });
}
