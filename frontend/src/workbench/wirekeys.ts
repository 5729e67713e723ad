// The page's keyboard handler. Escape closes the popup menus anywhere; the
// rest of the key map (its groups, their order and conditions) belongs to the
// pane interaction.

import { handlePageKey } from "../interact";

export function wireKeys(): void {
  document.addEventListener("keydown", handlePageKey);
}
