// Quick search: letters typed in a pane move the cursor to the first name
// that starts with them. The typed prefix shows in a small label in the pane
// and is forgotten after a pause, on Escape, or when the cursor moves by
// other means.

import type { Side } from "../model/state";
import { el } from "../ui/dom";
import type { PaneTab, PaneView } from "./paneview";
import { followSelect, selectOnly } from "./panes";
import { findByPrefix } from "./selection";

/** Milliseconds without a key after which the next letter starts a new search. */
export const SEARCH_PAUSE_MS = 1200;

interface Search {
  prefix: string;
  timer: ReturnType<typeof setTimeout> | null;
  label: HTMLElement;
}

const searches = new WeakMap<PaneView, Search>();

function searchOf(view: PaneView): Search {
  let s = searches.get(view);
  if (!s) {
    const label = el("div", "qsearch");
    label.hidden = true;
    view.root.append(label);
    s = { prefix: "", timer: null, label };
    searches.set(view, s);
  }
  return s;
}

function clear(s: Search): void {
  if (s.timer !== null) clearTimeout(s.timer);
  s.timer = null;
  s.prefix = "";
  s.label.hidden = true;
}

/** A search is being typed in this pane. */
export function searching(tab: PaneTab, side: Side): boolean {
  return (searches.get(tab.panes[side])?.prefix ?? "") !== "";
}

/** Forgets the typed prefix of every pane of the tab. */
export function endQuickSearch(tab: PaneTab): void {
  for (const side of ["local", "remote"] as const) {
    const s = searches.get(tab.panes[side]);
    if (s) clear(s);
  }
}

/** One more typed character: the cursor goes to the first name with the prefix; without a match it stays. */
export function typeQuickSearch(tab: PaneTab, side: Side, ch: string): void {
  const s = searchOf(tab.panes[side]);
  if (s.timer !== null) clearTimeout(s.timer);
  s.prefix += ch;
  s.timer = setTimeout(() => clear(s), SEARCH_PAUSE_MS);
  const i = findByPrefix(tab[side].entries, s.prefix);
  if (i >= 0) {
    selectOnly(tab, side, i);
    followSelect(tab, side, tab[side].entries[i]);
  }
  s.label.textContent = s.prefix;
  s.label.classList.toggle("miss", i < 0);
  s.label.hidden = false;
}
