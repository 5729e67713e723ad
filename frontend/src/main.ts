// The first screen: two panes on the local file system.

import "./styles/app.css";
import { GetVersion, LocalHome, LocalList, type FileEntry } from "./bridge/api.gen";
import { on } from "./bridge/runtime";
import { formatSize } from "./listing/format";
import { parentDir } from "./panes/paths";

// Interface texts in one place until the message catalogue takes them over.
const TEXT = {
  local: "Local",
  colName: "Name",
  colSize: "Size",
  colDate: "Modified",
  dropped: (n: number) => `${n} item(s) dropped`,
  mdOpen: (path: string) => `Markdown file to open: ${path}`,
};

const logEl = document.getElementById("log")!;
const logMsg = document.getElementById("logMsg")!;

function setStatus(text: string, kind: "err" | "ok" | "" = ""): void {
  logMsg.textContent = text;
  logEl.className = kind;
}

function errorText(err: unknown): string {
  const text = typeof err === "string" ? err : err instanceof Error ? err.message : String(err);
  return text.replace(/^Error:\s*/, "");
}

function reportError(err: unknown): void {
  setStatus(errorText(err), "err");
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text = ""): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text) node.textContent = text;
  return node;
}

// The ".." row is the page's own; the backend never lists it.
const UP = Symbol("up");
type Item = FileEntry | typeof UP;

class Pane {
  dir = "";
  private items: Item[] = [];
  private selIndex = -1;
  private listGen = 0;
  private readonly pathBar: HTMLInputElement;
  private readonly body: HTMLElement;

  constructor(readonly root: HTMLElement) {
    const head = el("div", "pane-head");
    head.append(el("span", "pane-title", TEXT.local));
    this.pathBar = el("input", "path");
    this.pathBar.spellcheck = false;
    this.pathBar.addEventListener("keydown", (ev) => {
      if (ev.key === "Enter") void this.list(this.pathBar.value.trim());
    });
    head.append(this.pathBar);

    const colHead = el("div", "row-head");
    colHead.append(el("span", "c-name", TEXT.colName), el("span", "c-size", TEXT.colSize), el("span", "c-date", TEXT.colDate));

    this.body = el("div", "rows");
    this.body.tabIndex = 0;
    this.body.addEventListener("click", (ev) => {
      const i = this.rowIndexOf(ev.target);
      if (i >= 0) this.select(i);
    });
    this.body.addEventListener("dblclick", (ev) => {
      const i = this.rowIndexOf(ev.target);
      if (i >= 0) this.open(i);
    });
    this.body.addEventListener("keydown", (ev) => this.onKey(ev));

    root.append(head, colHead, this.body);
    root.addEventListener("mousedown", () => focusPane(this));
  }

  /** Lists `folder` ("" = home). On failure the pane keeps what it showed. */
  async list(folder: string): Promise<void> {
    const gen = ++this.listGen;
    try {
      const entries = (await LocalList(folder)) ?? [];
      const dir = folder || (await LocalHome());
      if (gen !== this.listGen) return; // a newer listing overtook this one
      this.dir = dir;
      this.render(entries);
    } catch (err) {
      if (gen !== this.listGen) return;
      this.pathBar.value = this.dir;
      reportError(err);
    }
  }

  private render(entries: FileEntry[]): void {
    this.pathBar.value = this.dir;
    this.items = parentDir(this.dir) === this.dir ? [...entries] : [UP, ...entries];
    this.selIndex = -1;
    const frag = document.createDocumentFragment();
    for (const item of this.items) frag.append(this.rowFor(item));
    this.body.replaceChildren(frag);
    this.body.scrollTop = 0;
  }

  private rowFor(item: Item): HTMLElement {
    const row = el("div", "row");
    if (item === UP) {
      row.classList.add("dir", "up");
      row.dataset.name = "..";
      row.append(el("span", "c-name", ".."), el("span", "c-size"), el("span", "c-date"));
      return row;
    }
    if (item.isDir) row.classList.add("dir");
    if (item.hidden) row.classList.add("hidden");
    row.dataset.name = item.name;
    row.title = item.path;
    row.append(
      el("span", "c-name", item.name),
      el("span", "c-size", formatSize(item.size, item.isDir)),
      el("span", "c-date", item.modTime),
    );
    return row;
  }

  private rowIndexOf(target: EventTarget | null): number {
    const row = target instanceof Element ? target.closest(".row") : null;
    return row ? Array.prototype.indexOf.call(this.body.children, row) : -1;
  }

  private select(i: number): void {
    const rows = this.body.children;
    rows[this.selIndex]?.classList.remove("sel");
    this.selIndex = i;
    const row = rows[i];
    if (!row) return;
    row.classList.add("sel");
    row.scrollIntoView({ block: "nearest" });
  }

  private open(i: number): void {
    const item = this.items[i];
    if (item === UP) void this.list(parentDir(this.dir));
    else if (item?.isDir) void this.list(item.path);
  }

  private onKey(ev: KeyboardEvent): void {
    const last = this.items.length - 1;
    switch (ev.key) {
      case "ArrowDown":
        this.select(Math.min(this.selIndex + 1, last));
        break;
      case "ArrowUp":
        this.select(Math.max(this.selIndex - 1, 0));
        break;
      case "Home":
        this.select(0);
        break;
      case "End":
        this.select(last);
        break;
      case "Enter":
        this.open(this.selIndex);
        break;
      case "Backspace":
        void this.list(parentDir(this.dir));
        break;
      default:
        return;
    }
    ev.preventDefault();
  }
}

const panes = [new Pane(document.getElementById("pane-left")!), new Pane(document.getElementById("pane-right")!)];

function focusPane(pane: Pane): void {
  for (const p of panes) p.root.classList.toggle("focused", p === pane);
}

on("files:dropped", (_x: number, _y: number, paths: string[]) => setStatus(TEXT.dropped(paths?.length ?? 0)));
on("md:open", (path: string) => setStatus(TEXT.mdOpen(path)));

async function start(): Promise<void> {
  focusPane(panes[1]);
  GetVersion()
    .then((v) => (document.getElementById("version")!.textContent = `v${v}`))
    .catch(reportError);
  const home = await LocalHome();
  await Promise.all(panes.map((p) => p.list(home)));
}

start().catch(reportError);
