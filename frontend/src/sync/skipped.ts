// The report of what a compare or a run skipped: the button under the sync
// dialog and the list dialog with its filter and copy.

import { CopyToClipboard } from "../bridge/api.gen";
import { formatCount, translate } from "../i18n";
import { byId, el } from "../ui/dom";
import { reportError, reportOk } from "../ui/status";
import { SKIPPED_ROWS, filterSkipped, skippedText, type SkippedItem } from "./model";

let items: SkippedItem[] = [];

export function skippedItems(): readonly SkippedItem[] {
  return items;
}

/** Replaces the list and updates the button. */
export function setSkipped(list: readonly SkippedItem[]): void {
  items = [...list];
  const btn = byId("syncSkipped");
  btn.hidden = items.length === 0;
  btn.textContent = translate("sync.skipped", { n: formatCount(items.length) });
}

function render(): void {
  const shown = filterSkipped(items, byId<HTMLInputElement>("skipFilter").value);
  byId("skipCount").textContent = translate("sync.skipped", { n: formatCount(shown.length) });
  const rows: HTMLElement[] = shown.slice(0, SKIPPED_ROWS).map((i) => {
    const row = el("div", "skip-row");
    row.append(el("span", "path mono", i.rel), el("span", "reason dim", i.reason.startsWith("sync.skip.") ? translate(i.reason) : i.reason));
    return row;
  });
  if (shown.length > SKIPPED_ROWS)
    rows.push(el("div", "skip-row more", "… " + translate("sync.moreRows", { n: formatCount(shown.length - SKIPPED_ROWS) })));
  byId("skipList").replaceChildren(...rows);
}

function openReport(): void {
  byId<HTMLInputElement>("skipFilter").value = "";
  // The button that opens the system's privacy settings comes with those settings;
  // until then a permission problem is told by its reason alone.
  byId("skipFda").hidden = true;
  render();
  byId<HTMLDialogElement>("skipDialog").showModal();
}

export function wireSkipped(): void {
  byId("syncSkipped").addEventListener("click", openReport);
  byId("skipFilter").addEventListener("input", render);
  byId("skipClose").addEventListener("click", () => byId<HTMLDialogElement>("skipDialog").close());
  byId("skipCopy").addEventListener("click", () => {
    const shown = filterSkipped(items, byId<HTMLInputElement>("skipFilter").value);
    CopyToClipboard(skippedText(shown))
      .then(() => reportOk(translate("sync.copied2clip")))
      .catch(() => reportError("clipboard"));
  });
}
