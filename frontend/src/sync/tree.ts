// The folder tree of the filter editor: the source's folders with boxes, ticked
// to include or unticked to exclude, written back to one of the two lists.

import { LocalList, RemoteList, type FileEntry } from "../bridge/api.gen";
import { translate } from "../i18n";
import { page } from "../model/state";
import { byId, el } from "../ui/dom";
import { errorText } from "../ui/status";
import { WorkingSet, initialMode, type TreeMode } from "./filters";
import { splitPatterns } from "./model";

interface Node {
  rel: string;
  box: HTMLInputElement;
  label: HTMLElement;
}

const tree = {
  set: new WorkingSet("exclude", []),
  nodes: [] as Node[],
  top: [] as string[],
  dir: "ll",
  src: "",
};

const dlg = () => byId<HTMLDialogElement>("cccDialog");
const part = <T extends HTMLElement>(sel: string) => dlg().querySelector(sel) as T;
const listArea = (mode: TreeMode) => byId<HTMLTextAreaElement>(mode === "include" ? "syncInclude" : "syncExclude");

async function list(path: string): Promise<FileEntry[]> {
  const rows = tree.dir === "sl" ? await RemoteList(page.current?.connID ?? "", path) : await LocalList(path);
  const all = rows ?? [];
  return [...all.filter((e) => e.isDir), ...all.filter((e) => !e.isDir)];
}

function join(base: string, name: string): string {
  return base.endsWith("/") ? base + name : base + "/" + name;
}

function refresh(): void {
  for (const n of tree.nodes) {
    const b = tree.set.box(n.rel);
    n.box.checked = b.ticked;
    n.box.disabled = b.disabled;
    n.label.classList.toggle("excluded", b.excluded);
  }
}

async function fill(container: HTMLElement, path: string, relBase: string): Promise<void> {
  container.replaceChildren(el("div", "ccc-loading", translate("ccc.loading")));
  let entries: FileEntry[];
  try {
    entries = await list(path);
  } catch (err) {
    container.replaceChildren(el("div", "ccc-error", errorText(err)));
    return;
  }
  const rows = entries.map((e) => {
    const name = e.name.normalize("NFC");
    const rel = relBase ? relBase + "/" + name : name;
    if (!relBase) tree.top.push(rel);
    const row = el("div", "ccc-node");
    const line = el("div", "ccc-line");
    const twisty = el("span", "twisty", e.isDir ? "▸" : "");
    const box = el("input");
    box.type = "checkbox";
    const label = el("span", "name", `${e.isDir ? "📁" : "📄"} ${e.name}`);
    const kids = el("div", "ccc-kids");
    kids.hidden = true;
    line.append(twisty, box, label);
    row.append(line, kids);
    tree.nodes.push({ rel, box, label });
    box.addEventListener("change", () => {
      tree.set.toggle(rel, box.checked);
      refresh();
    });
    if (e.isDir) {
      let loaded = false;
      twisty.addEventListener("click", () => {
        if (!loaded) {
          loaded = true;
          void fill(kids, join(path, e.name), rel).then(refresh);
        }
        kids.hidden = !kids.hidden;
        twisty.textContent = kids.hidden ? "▸" : "▾";
      });
    }
    return row;
  });
  container.replaceChildren(...rows);
}

function showMode(): void {
  const include = tree.set.mode === "include";
  part(".ccc-hint").textContent = translate(include ? "ccc.hintInclude" : "ccc.hint");
  part(".apply").textContent = translate(include ? "ccc.applyInclude" : "ccc.apply");
  dlg()
    .querySelectorAll<HTMLElement>(".ccc-modes button")
    .forEach((b) => b.classList.toggle("on", b.dataset.mode === tree.set.mode));
}

/** Opens the tree over the form's source; `status` shows why it cannot. */
export async function openTree(dir: string, src: string, status: (text: string) => void): Promise<void> {
  const root = src.trim();
  if (!root) return status(translate("ccc.needSrc"));
  if (dir === "sl" && !page.current?.connID) return status(translate("sync.needServer"));
  tree.dir = dir;
  tree.src = root;
  const mode = initialMode(listArea("include").value, listArea("exclude").value);
  tree.set = new WorkingSet(mode, splitPatterns(listArea(mode).value));
  tree.nodes = [];
  tree.top = [];
  showMode();
  part(".ccc-src").textContent = root;
  dlg().showModal();
  await fill(part(".ccc-tree"), root, "");
  refresh();
}

export function wireTree(applied: () => void): void {
  dlg()
    .querySelectorAll<HTMLElement>(".ccc-modes button")
    .forEach((b) =>
      b.addEventListener("click", () => {
        const mode = b.dataset.mode === "include" ? "include" : "exclude";
        if (mode === tree.set.mode) return;
        tree.set = new WorkingSet(mode, splitPatterns(listArea(mode).value));
        showMode();
        refresh();
      }),
    );
  part(".all").addEventListener("click", () => {
    tree.set.selectAll(tree.top);
    refresh();
  });
  part(".none").addEventListener("click", () => {
    tree.set.selectNone(tree.top);
    refresh();
  });
  part(".cancel").addEventListener("click", () => dlg().close());
  part(".apply").addEventListener("click", () => {
    listArea(tree.set.mode).value = tree.set.result().join("\n");
    dlg().close();
    applied();
  });
}
