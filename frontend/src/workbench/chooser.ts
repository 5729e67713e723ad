// The page's own file and folder chooser, for the modes without a native
// window (a browser on the loopback server). The backend asks with the event
// "dialog:pick" and waits until AnswerPick brings the chosen path back, ""
// for a cancelled choice; so every picker call of the page (PickLocalDir,
// PickLocalFile, SaveLocalFile ...) works there as it does in the window.

import { AnswerPick, LocalHome, LocalList, type FileEntry } from "../bridge/api.gen";
import { on } from "../bridge/runtime";
import { translate } from "../i18n";
import { chooserWordKey, parsePickRequest, patternMatcher, typedPath, type PickRequest } from "./pickfilter";
import { entryIcon } from "../listing/listview";
import { DEFAULT_SORT, prepareEntries } from "../listing/sort";
import { parentDir } from "../panes/paths";
import { askConfirm } from "../ui/dialogs";
import { byId, el } from "../ui/dom";
import { errorText } from "../ui/status";
import { page } from "../model/state";

interface Open {
  req: PickRequest;
  dir: string;
  entries: FileEntry[];
  chosen: FileEntry | null;
  answered: boolean;
}

const queue: PickRequest[] = [];
let current: Open | null = null;
/** Where the last choice was made; the next chooser starts there. */
let lastDir = "";

function parts() {
  const dialog = byId<HTMLDialogElement>("chooserDialog");
  const q = <T extends HTMLElement>(sel: string) => dialog.querySelector(sel) as T;
  return {
    dialog,
    title: q<HTMLElement>(".title"),
    up: q<HTMLButtonElement>("button.up"),
    path: q<HTMLInputElement>("input.cpath"),
    list: q<HTMLElement>(".chooser-list"),
    error: q<HTMLElement>(".chooser-err"),
    nameRow: q<HTMLElement>(".cname"),
    name: q<HTMLInputElement>("input.name"),
    filter: q<HTMLSelectElement>("select.filter"),
    ok: q<HTMLButtonElement>("button.ok"),
    cancel: q<HTMLButtonElement>("button.cancel"),
  };
}

/** A title or filter label from the backend, in the user's language where it is one of the backend's own. */
function worded(text: string): string {
  const key = chooserWordKey(text);
  return key ? translate(key) : text;
}

function shows(open: Open, e: FileEntry): boolean {
  if (e.isDir) return true;
  if (open.req.kind === "folder") return false;
  const f = open.req.filters[parts().filter.selectedIndex];
  return f ? patternMatcher(f.pattern)(e.name) : true;
}

function draw(open: Open): void {
  const p = parts();
  const rows = open.entries.filter((e) => shows(open, e)).map((e) => {
    const row = el("div", e === open.chosen ? "crow sel" : "crow");
    if (e.isDir) row.classList.add("dir");
    row.dataset.name = e.name;
    row.append(el("span", "ico", entryIcon(e)), el("span", "nm", e.name));
    row.addEventListener("click", () => choose(open, e));
    row.addEventListener("dblclick", () => void activate(open, e));
    return row;
  });
  p.list.replaceChildren(...rows);
  p.list.querySelector(".sel")?.scrollIntoView({ block: "nearest" });
  p.ok.disabled = open.req.kind === "open" && !open.chosen;
}

function choose(open: Open, e: FileEntry | null): void {
  open.chosen = e;
  if (e && !e.isDir && open.req.kind === "save") parts().name.value = e.name;
  draw(open);
}

async function list(open: Open, folder: string): Promise<void> {
  const p = parts();
  try {
    const entries = (await LocalList(folder)) ?? [];
    if (current !== open) return;
    open.dir = folder || (await LocalHome());
    open.entries = prepareEntries(entries, page.ui.hideHidden, DEFAULT_SORT);
    open.chosen = null;
    p.path.value = open.dir;
    p.error.hidden = true;
    draw(open);
  } catch (err) {
    if (current !== open) return;
    p.path.value = open.dir;
    p.error.textContent = errorText(err);
    p.error.hidden = false;
  }
}

function answer(open: Open, path: string): void {
  if (open.answered) return;
  open.answered = true;
  if (path) lastDir = open.dir;
  AnswerPick(open.req.id, path).catch(() => {});
  const dialog = parts().dialog;
  if (dialog.open) dialog.close();
  current = null;
  const next = queue.shift();
  if (next) void show(next);
}

/** Double-click or Enter on a row: a folder opens; a file is the answer. */
async function activate(open: Open, e: FileEntry): Promise<void> {
  if (e.isDir) return list(open, e.path);
  if (open.req.kind === "open") return answer(open, e.path);
  if (open.req.kind === "save") {
    parts().name.value = e.name;
    return confirmOk(open);
  }
}

async function confirmOk(open: Open): Promise<void> {
  const p = parts();
  if (open.req.kind === "folder") return answer(open, open.chosen?.isDir ? open.chosen.path : open.dir);
  if (open.req.kind === "open") {
    if (open.chosen) await activate(open, open.chosen);
    return;
  }
  const target = typedPath(open.dir, p.name.value);
  if (!target) {
    p.name.focus();
    return;
  }
  const name = p.name.value.trim();
  const existing = open.entries.find((e) => e.name === name);
  if (existing?.isDir) return list(open, existing.path);
  if (existing && !(await askConfirm(translate("pick.replace", { name })))) return;
  answer(open, target);
}

async function show(req: PickRequest): Promise<void> {
  const p = parts();
  const open: Open = { req, dir: "", entries: [], chosen: null, answered: false };
  current = open;
  p.title.textContent = req.title ? worded(req.title) : translate("act.pick");
  p.nameRow.hidden = req.kind !== "save";
  p.name.value = req.name;
  p.filter.hidden = req.kind === "folder" || req.filters.length === 0;
  p.filter.replaceChildren(...req.filters.map((f) => el("option", "", f.label ? worded(f.label) : f.pattern)));
  p.list.replaceChildren();
  p.error.hidden = true;
  p.ok.disabled = req.kind === "open";
  if (!p.dialog.open) p.dialog.showModal();
  if (req.kind === "save") {
    p.name.focus();
    p.name.select();
  } else p.list.focus();
  const start = lastDir || (await LocalHome().catch(() => "")) || "";
  if (current === open) await list(open, start);
}

function moveChoice(open: Open, step: number): void {
  const shown = open.entries.filter((e) => shows(open, e));
  if (shown.length === 0) return;
  const at = open.chosen ? shown.indexOf(open.chosen) : -1;
  const next = at < 0 ? (step > 0 ? 0 : shown.length - 1) : Math.min(shown.length - 1, Math.max(0, at + step));
  choose(open, shown[next]);
}

export function wireChooser(): void {
  const p = parts();
  p.up.addEventListener("click", () => current && void list(current, parentDir(current.dir)));
  p.path.addEventListener("keydown", (ev) => {
    if (ev.key !== "Enter" || ev.isComposing || !current) return;
    ev.preventDefault();
    void list(current, p.path.value.trim());
  });
  p.name.addEventListener("keydown", (ev) => {
    if (ev.key !== "Enter" || ev.isComposing || !current) return;
    ev.preventDefault();
    void confirmOk(current);
  });
  p.list.addEventListener("keydown", (ev) => {
    const open = current;
    if (!open) return;
    if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
      ev.preventDefault();
      moveChoice(open, ev.key === "ArrowDown" ? 1 : -1);
    } else if (ev.key === "Enter" && open.chosen) {
      ev.preventDefault();
      void activate(open, open.chosen);
    } else if (ev.key === "Backspace") {
      ev.preventDefault();
      void list(open, parentDir(open.dir));
    }
  });
  p.filter.addEventListener("change", () => {
    if (!current) return;
    if (current.chosen && !shows(current, current.chosen)) current.chosen = null;
    draw(current);
  });
  p.ok.addEventListener("click", () => current && void confirmOk(current));
  p.cancel.addEventListener("click", () => current && answer(current, ""));
  // Escape, or the dialog closed any other way: nothing was chosen.
  // (A queued request may already have opened the dialog again: that one stays.)
  p.dialog.addEventListener("close", () => {
    if (current && !current.answered && !p.dialog.open) answer(current, "");
  });

  on("dialog:pick", (data: unknown) => {
    const req = parsePickRequest(data);
    if (!req) return;
    if (current) queue.push(req);
    else void show(req);
  });
}
