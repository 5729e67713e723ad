// The listing of one pane, drawn as a virtual list: a spacer as high as all
// rows together keeps the scroll bar honest, and only the rows that intersect
// the viewport (plus a few above and below) exist as elements. Rows leaving
// the view are recycled for rows entering it, so scrolling through 100,000
// entries touches a few dozen elements per frame. Tiles are laid out the same
// way, one line of tiles at a time.
//
// The view knows nothing about panes or tabs; it asks its host what is
// selected and tells it what the user did to which row index.

import type { FileEntry } from "../bridge/api.gen";
import { translate } from "../i18n";
import { el } from "../ui/dom";
import { attachColumnGrip } from "./colresize";
import { formatSize } from "./format";
import { rowHeight, scrollToShow, tileLayout, visibleLines } from "./geometry";
import type { SortKey, SortSpec } from "./sort";
import type { ListForm } from "./viewmode";

export interface ListingHost {
  isSelected(entry: FileEntry): boolean;
  isCurrent(entry: FileEntry): boolean;
  onSort(key: SortKey): void;
  onRowClick(ev: MouseEvent, index: number): void;
  onRowOpen(index: number): void;
  /** index −1: the empty space of the listing. */
  onContextMenu(ev: MouseEvent, index: number): void;
  onDragStart(ev: DragEvent, index: number): void;
}

interface Row extends HTMLDivElement {
  entry: FileEntry | null;
  index: number;
  at: string;
  ico: HTMLSpanElement;
  nm: HTMLSpanElement;
  sz: HTMLSpanElement;
  pm: HTMLSpanElement;
  dt: HTMLSpanElement;
  thumb: string;
}

const COLUMNS: readonly { key: SortKey; label: string; grip: boolean }[] = [
  { key: "name", label: "col.name", grip: false },
  { key: "size", label: "col.size", grip: true },
  { key: "perm", label: "col.perm", grip: true },
  { key: "date", label: "col.date", grip: true },
];

export function entryIcon(e: FileEntry): string {
  return e.isDir ? "📁" : e.isSymlink ? "🔗" : "📄";
}

/** A thumbnail source the listing accepts: "data:image/…" and nothing else. */
export function isImageDataUrl(src: string): boolean {
  return /^data:image\/[a-z0-9.+-]+[;,]/i.test(src);
}

export class ListingView {
  readonly root: HTMLDivElement;
  private readonly head: HTMLDivElement;
  private readonly space: HTMLDivElement;
  private readonly marks = new Map<SortKey, HTMLElement>();
  private readonly live = new Map<number, Row>();
  private readonly free: Row[] = [];
  private readonly thumbs = new Map<string, string>();
  private entries: readonly FileEntry[] = [];
  private preview = false;
  private form: ListForm = "list";
  private font = 12;
  private lineHeight = 22;
  private perLine = 1;
  private tileX = 0;
  private tileW = 0;

  constructor(private readonly host: ListingHost) {
    this.root = el("div", "listing");
    this.root.tabIndex = -1;
    this.head = el("div", "lhead");
    for (const col of COLUMNS) {
      const cell = el("div", `hc c-${col.key}`);
      const label = el("span", "hl", translate(col.label));
      label.dataset.i18n = col.label;
      const mark = el("span", "mark");
      this.marks.set(col.key, mark);
      cell.append(label, mark);
      if (col.grip) {
        const grip = el("span", "grip");
        attachColumnGrip(grip, col.key as "size" | "perm" | "date", cell);
        cell.append(grip);
      }
      cell.addEventListener("click", (ev) => {
        if ((ev.target as Element).closest(".grip")) return;
        host.onSort(col.key);
      });
      this.head.append(cell);
    }
    this.space = el("div", "lspace");
    this.root.append(this.head, this.space);

    this.root.addEventListener("scroll", () => this.render(), { passive: true });
    new ResizeObserver(() => this.relayout()).observe(this.root);

    this.space.addEventListener("click", (ev) => {
      const i = this.indexAt(ev.target);
      if (i >= 0) host.onRowClick(ev, i);
    });
    this.space.addEventListener("dblclick", (ev) => {
      const i = this.indexAt(ev.target);
      if (i >= 0) host.onRowOpen(i);
    });
    this.root.addEventListener("contextmenu", (ev) => {
      if ((ev.target as Element).closest(".lhead")) return;
      ev.preventDefault();
      if (this.preview) return;
      host.onContextMenu(ev, this.indexAt(ev.target));
    });
    this.space.addEventListener("dragstart", (ev) => {
      const i = this.indexAt(ev.target);
      if (i >= 0) host.onDragStart(ev, i);
      else ev.preventDefault();
    });
  }

  /** New rows; scrolls back to the top unless `keepScroll` (the same folder listed again). */
  setEntries(entries: readonly FileEntry[], keepScroll = false): void {
    this.setPreviewMark(false);
    this.entries = entries;
    this.thumbs.clear();
    this.releaseAll();
    if (!keepScroll) this.root.scrollTop = 0;
    this.relayout();
  }

  /**
   * Rows shown ahead of the host's own (the first screen of a folder still being
   * listed): drawn at the top, but no click, menu or drag reaches the host
   * until setEntries hands over the real rows.
   */
  setPreview(entries: readonly FileEntry[]): void {
    this.setEntries(entries);
    this.setPreviewMark(true);
  }

  private setPreviewMark(on: boolean): void {
    this.preview = on;
    this.root.classList.toggle("preview", on);
  }

  setForm(form: ListForm): void {
    if (form === this.form) return;
    this.form = form;
    this.root.classList.toggle("tiles", form === "tiles");
    this.root.classList.toggle("thumbs", form !== "list");
    this.releaseAll();
    this.relayout();
  }

  getForm(): ListForm {
    return this.form;
  }

  setFont(px: number): void {
    if (px === this.font) return;
    this.font = px;
    this.relayout();
  }

  setSortMark(sort: SortSpec): void {
    for (const [key, mark] of this.marks) mark.textContent = key === sort.key ? (sort.dir === 1 ? "▲" : "▼") : "";
  }

  /** Draws the selection again (the rows themselves are unchanged). */
  repaint(): void {
    this.render();
  }

  /** Scrolls the row into view by the smallest distance. */
  reveal(index: number): void {
    if (index < 0 || index >= this.entries.length) return;
    const line = Math.floor(index / this.perLine);
    const top = scrollToShow(line, this.lineHeight, this.root.scrollTop, this.viewport());
    if (top !== this.root.scrollTop) this.root.scrollTop = top;
    this.render();
  }

  /** Whole lines that fit the viewport. */
  pageLines(): number {
    return Math.max(1, Math.floor(this.viewport() / this.lineHeight));
  }

  /** The row indices on screen (without the rows drawn ahead). */
  visibleRows(): { first: number; end: number } {
    const n = this.entries.length;
    const lines = Math.ceil(n / this.perLine);
    const { first, end } = visibleLines(this.root.scrollTop, this.viewport(), this.lineHeight, lines, 0);
    return { first: first * this.perLine, end: Math.min(n, end * this.perLine) };
  }

  /** Tiles per line in tiles form, 1 in a list. */
  perRow(): number {
    return this.perLine;
  }

  /** A thumbnail for the row of `path`, drawn now if the row is in view and kept for later. */
  setThumbnail(path: string, dataURL: string): void {
    // Only an image inlined as data is ever put into an <img>: no address the page would fetch.
    if (!isImageDataUrl(dataURL)) return;
    this.thumbs.set(path, dataURL);
    for (const row of this.live.values()) if (row.entry?.path === path) this.drawIcon(row);
  }

  /** The element of a row in view, for callers that need its position. */
  rowElement(index: number): HTMLElement | null {
    return this.live.get(index) ?? null;
  }

  /** Index of the row an event happened on (drag targets), −1 outside the rows. */
  rowIndexAt(target: EventTarget | null): number {
    return this.indexAt(target);
  }

  private indexAt(target: EventTarget | null): number {
    if (this.preview) return -1;
    const row = target instanceof Element ? (target.closest(".row") as Row | null) : null;
    return row && row.entry ? row.index : -1;
  }

  private viewport(): number {
    const headHeight = this.form === "tiles" ? 0 : this.head.offsetHeight;
    return Math.max(0, this.root.clientHeight - headHeight);
  }

  private relayout(): void {
    const n = this.entries.length;
    if (this.form === "tiles") {
      const t = tileLayout(this.root.clientWidth, this.font);
      this.perLine = t.columns;
      this.lineHeight = t.tileHeight + t.gap;
      this.tileW = t.tileWidth;
      this.tileX = t.tileWidth + t.gap;
      this.root.style.setProperty("--tile-w", `${t.tileWidth}px`);
      this.root.style.setProperty("--tile-h", `${t.tileHeight}px`);
    } else {
      this.perLine = 1;
      this.lineHeight = rowHeight(this.font, this.form === "thumbs");
      this.root.style.setProperty("--row-h", `${this.lineHeight}px`);
    }
    this.space.style.height = `${Math.ceil(n / this.perLine) * this.lineHeight}px`;
    this.render();
  }

  private render(): void {
    // A pane that is not displayed (its tab in the background) has no viewport. Its
    // rows stay where they are, so that it comes back as it was: letting them go
    // would bind the recycled elements to other rows when it is shown again.
    const shown = this.root.clientHeight > 0;
    const n = this.entries.length;
    const lines = Math.ceil(n / this.perLine);
    const overscan = this.form === "tiles" ? 2 : 8;
    const { first, end } = visibleLines(this.root.scrollTop, this.viewport(), this.lineHeight, lines, overscan);
    const lo = first * this.perLine;
    const hi = Math.min(n, end * this.perLine);

    for (const [i, row] of this.live) {
      if ((shown && (i < lo || i >= hi)) || row.entry !== this.entries[i]) {
        this.live.delete(i);
        this.free.push(row);
      }
    }
    if (shown)
      for (let i = lo; i < hi; i++) {
        let row = this.live.get(i);
        if (!row) {
          row = this.free.pop() ?? this.newRow();
          this.bind(row, i);
          this.live.set(i, row);
        }
        this.style(row, i);
      }
    // A row out of use names no entry: nothing may find it by a file's name or path.
    for (const row of this.free) {
      if (row.hidden && !row.entry) continue;
      row.hidden = true;
      row.entry = null;
      delete row.dataset.name;
      delete row.dataset.path;
      row.title = "";
    }
  }

  private releaseAll(): void {
    for (const row of this.live.values()) this.free.push(row);
    this.live.clear();
  }

  private newRow(): Row {
    const row = el("div", "row") as Row;
    row.draggable = true;
    const name = el("span", "c-name");
    row.ico = el("span", "ico");
    row.nm = el("span", "nm");
    name.append(row.ico, row.nm);
    row.sz = el("span", "c-size");
    row.pm = el("span", "c-perm");
    row.dt = el("span", "c-date");
    row.append(name, row.sz, row.pm, row.dt);
    row.entry = null;
    row.index = -1;
    row.at = "";
    row.thumb = "";
    this.space.append(row);
    return row;
  }

  private bind(row: Row, i: number): void {
    const e = this.entries[i];
    row.entry = e;
    row.index = i;
    row.hidden = false;
    row.dataset.name = e.name;
    row.dataset.path = e.path;
    row.title = e.name;
    row.nm.textContent = e.name;
    row.sz.textContent = formatSize(e.size, e.isDir);
    row.pm.textContent = `${e.modeOctal} ${e.mode}`;
    row.dt.textContent = e.modTime;
    row.thumb = "-";
    this.drawIcon(row);
  }

  private drawIcon(row: Row): void {
    const e = row.entry;
    if (!e) return;
    const url = this.form !== "list" ? this.thumbs.get(e.path) ?? "" : "";
    if (url === row.thumb) return;
    row.thumb = url;
    if (url) {
      const img = el("img");
      img.loading = "lazy";
      img.alt = "";
      img.src = url;
      row.ico.replaceChildren(img);
    } else {
      row.ico.textContent = entryIcon(e);
    }
  }

  private style(row: Row, i: number): void {
    const e = this.entries[i];
    let cls = "row";
    if (e.isDir) cls += " dir";
    if (e.hidden) cls += " hid";
    if (this.host.isSelected(e)) cls += " sel";
    if (this.host.isCurrent(e)) cls += " cur";
    if (row.className !== cls) row.className = cls;
    const tiles = this.form === "tiles";
    const transform = tiles
      ? `translate(${(i % this.perLine) * this.tileX}px,${Math.floor(i / this.perLine) * this.lineHeight}px)`
      : `translateY(${i * this.lineHeight}px)`;
    const width = tiles ? `${this.tileW}px` : "";
    // Position and width together: a recycled row may carry either from an older layout.
    const at = transform + width;
    if (row.at !== at) {
      row.at = at;
      row.style.transform = transform;
      row.style.width = width;
    }
    if (this.form !== "list") this.drawIcon(row);
  }
}
