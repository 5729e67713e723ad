// The Filter tab of the sync dialog: the include and exclude lists, the search
// that finds and removes exclusions, the junk buttons and the size limit. Every
// change makes the last plan stale.

import { suggestPatterns } from "../ai/actions";
import { formatCount, translate } from "../i18n";
import { byId, el } from "../ui/dom";
import { onWindows } from "../ui/env";
import { JUNK_MAC, JUNK_WINDOWS, addJunk, highlightParts, removeLine, removeMatches, searchLines } from "./filters";

const excludeArea = () => byId<HTMLTextAreaElement>("syncExclude");
const searchField = () => byId<HTMLInputElement>("syncExclSearch");

let onChange: () => void = () => {};

/** Runs the exclusion search again over the current list. */
export function runExclusionSearch(): void {
  const term = searchField().value;
  const count = byId("syncExclCount");
  const remove = byId("syncExclRemove");
  const list = byId("syncExclMatches");
  const matches = searchLines(excludeArea().value, term);
  if (!term.trim()) {
    count.hidden = remove.hidden = list.hidden = true;
    list.replaceChildren();
    return;
  }
  count.hidden = false;
  count.textContent = translate("sync.exclMatches", { n: formatCount(matches.length) });
  remove.hidden = list.hidden = matches.length === 0;
  list.replaceChildren(
    ...matches.map((m) => {
      const row = el("div", "sync-match");
      row.title = m.text;
      const [before, hit, after] = highlightParts(m.text, term);
      const text = el("span", "mono");
      text.append(before, el("mark", "", hit), after);
      const x = el("button", "", "✕");
      x.type = "button";
      x.addEventListener("click", () => {
        excludeArea().value = removeLine(excludeArea().value, m.line);
        onChange();
        runExclusionSearch();
      });
      row.append(text, x);
      return row;
    }),
  );
}

export function clearExclusionSearch(): void {
  searchField().value = "";
  runExclusionSearch();
}

function junk(list: readonly string[]): void {
  const next = addJunk(excludeArea().value, list);
  if (next !== null) excludeArea().value = next;
  onChange();
  runExclusionSearch();
}

/** `changed` is called after every edit made here (it resets the plan). */
export function wireFilterEditor(changed: () => void): void {
  onChange = changed;
  searchField().addEventListener("input", runExclusionSearch);
  excludeArea().addEventListener("input", () => {
    if (searchField().value.trim()) runExclusionSearch();
  });
  byId("syncExclRemove").addEventListener("click", () => {
    excludeArea().value = removeMatches(excludeArea().value, searchField().value);
    onChange();
    runExclusionSearch();
  });
  byId("syncJunkMac").addEventListener("click", () => junk(JUNK_MAC));
  byId("syncJunkWin").addEventListener("click", () => junk(JUNK_WINDOWS));
  if (onWindows) byId("syncJunkMac").before(byId("syncJunkWin"));
  wireAiFilters();
}

/** "Suggest filters": the described exclusions come back as patterns added to the list. */
function wireAiFilters(): void {
  const text = byId<HTMLInputElement>("syncAiText");
  const button = byId<HTMLButtonElement>("syncAiBtn");
  text.disabled = false;
  button.disabled = false;
  const status = byId("syncStatus");
  const ask = async () => {
    const added = await suggestPatterns(
      { dialog: byId<HTMLDialogElement>("syncDialog"), status: (t) => (status.textContent = t), button },
      text.value,
      excludeArea().value,
    );
    if (added === null) return;
    excludeArea().value = added;
    onChange();
  };
  button.addEventListener("click", () => void ask());
  text.addEventListener("keydown", (ev) => {
    if (ev.key === "Enter") {
      ev.preventDefault();
      void ask();
    }
  });
}
