// The elements of one pane of a tab view: head with title, path bar and
// buttons, and the listing. Wiring only; what the controls do is in panes.ts.

import { ListingView, type ListingHost } from "../listing/listview";
import { LatestOnly } from "../ui/latest";
import type { Side, TabState } from "../model/state";

/** A tab that shows two panes: every tab except the diff and Markdown tabs. */
export type PaneTab = TabState & { panes: Readonly<Record<Side, PaneView>> };

export function hasPanes(tab: TabState | null | undefined): tab is PaneTab {
  return !!tab && !tab.isDiff && !tab.isMd && !!tab.panes;
}

export class PaneView {
  readonly title: HTMLElement;
  readonly pathBar: HTMLInputElement;
  readonly thumbsBox: HTMLInputElement;
  readonly viewBtn: HTMLButtonElement;
  readonly followBtn: HTMLButtonElement | null;
  readonly favBtn: HTMLButtonElement;
  readonly listing: ListingView;
  /** Listing answers that arrive after a newer request are dropped. */
  readonly guard = new LatestOnly();
  /** The folder's own thumbnail switch, as last answered by the backend. */
  folderThumbs = false;

  constructor(
    readonly side: Side,
    readonly root: HTMLElement,
    host: ListingHost,
  ) {
    const q = <T extends Element>(sel: string) => root.querySelector(sel) as T;
    this.title = q<HTMLElement>(".pane-title");
    this.pathBar = q<HTMLInputElement>("input.path");
    this.thumbsBox = q<HTMLInputElement>(".thumbsBox input");
    this.viewBtn = q<HTMLButtonElement>('[data-act="view"]');
    this.followBtn = q<HTMLButtonElement>('[data-act="follow"]');
    this.favBtn = q<HTMLButtonElement>(".favBtn");
    this.listing = new ListingView(host);
    q(".listing-host").replaceWith(this.listing.root);
  }
}
