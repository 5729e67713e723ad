// The batch rename dialog: the files of the selection (or the files inside the
// selected folders of a local pane), an editable new name each, the rules that
// rewrite the new names, the conflict check after every change, and the renaming
// itself with progress and one undo entry for the whole batch.

import { suggestNames } from "../ai/actions";
import { CanAI, ReadMetadataBatch, RenameCollectLocal, RenameMetaBatch, type RenameMeta } from "../bridge/api.gen";
import { formatCount, translate } from "../i18n";
import { listPane } from "../panes/panes";
import { selectedEntries } from "../panes/panes";
import { joinPath } from "../panes/paths";
import { sideFs, type SideFs } from "../panes/sidefs";
import type { PaneTab } from "../panes/paneview";
import { isThumbCandidate } from "../listing/viewmode";
import { pushUndo } from "../model/undo";
import { isLocalSide, type Side } from "../model/state";
import { byId, el } from "../ui/dom";
import { alertError, errorText, reportError, reportOk } from "../ui/status";
import { checkConflicts, nameKey, type Refusal } from "./check";
import {
  applyPattern,
  applyReplace,
  changeCase,
  changeExtension,
  insertToken,
  parseCounter,
  type CaseMode,
  type TokenValues,
} from "./rules";
import { runRenames } from "./run";

/** More files than this inside the selected folders are refused. */
export const COLLECT_LIMIT = 1000;

interface Item {
  path: string;
  name: string;
  dir: string;
  meta: TokenValues | null;
  hint: string;
  /** The metadata text the AI gets (with the place), without the dialog's own remarks. */
  aiMeta: string;
}

interface Row {
  item: number;
  line: HTMLElement;
  cur: HTMLElement;
  input: HTMLInputElement;
}

interface Session {
  tab: PaneTab;
  side: Side;
  fs: SideFs;
  items: Item[];
  /** Table order; each row names its file. */
  rows: Row[];
  taken: Map<string, string[]>;
  paneDir: string;
  running: boolean;
}

let current: Session | null = null;

function parts() {
  const dialog = byId<HTMLDialogElement>("renameDialog");
  const q = <T extends HTMLElement>(sel: string) => dialog.querySelector(sel) as T;
  return {
    dialog,
    find: q<HTMLInputElement>("input.find"),
    replace: q<HTMLInputElement>("input.replace"),
    regex: q<HTMLInputElement>("input.regex"),
    ignoreCase: q<HTMLInputElement>("input.ignoreCase"),
    cases: [...dialog.querySelectorAll<HTMLButtonElement>("button[data-case]")],
    applyReplace: q<HTMLButtonElement>("button.applyReplace"),
    pattern: q<HTMLInputElement>("input.pattern"),
    start: q<HTMLInputElement>("input.start"),
    step: q<HTMLInputElement>("input.step"),
    pad: q<HTMLInputElement>("input.pad"),
    byTime: q<HTMLInputElement>("input.byTime"),
    applyPattern: q<HTMLButtonElement>("button.applyPattern"),
    tokens: [...dialog.querySelectorAll<HTMLButtonElement>("button[data-token]")],
    ext: q<HTMLInputElement>("input.ext"),
    extApply: q<HTMLButtonElement>("button.extApply"),
    instruction: q<HTMLInputElement>("input.instruction"),
    suggest: q<HTMLButtonElement>("button.suggest"),
    rows: q<HTMLElement>(".rn-rows"),
    status: q<HTMLElement>(".rn-status"),
    cancel: q<HTMLButtonElement>("button.cancel"),
    apply: q<HTMLButtonElement>("button.apply"),
  };
}

function setDialogStatus(text: string, error = false): void {
  const p = parts();
  p.status.textContent = text;
  p.status.classList.toggle("err", error);
}

function refusalText(why: Refusal): string {
  return why === "badName" ? translate("err.badName") : "";
}

/** Marks conflicting rows and enables Rename only without them; answers the number of conflicts. */
function check(s: Session, quiet = false): number {
  const verdicts = checkConflicts(
    s.rows.map((r) => ({ name: s.items[r.item].name, dir: s.items[r.item].dir, newName: r.input.value })),
    (dir) => s.taken.get(dir) ?? [],
    s.fs.ignoresCase,
  );
  let conflicts = 0;
  s.rows.forEach((r, i) => {
    const why = verdicts[i];
    r.line.classList.toggle("collide", why !== null);
    r.input.title = why ? refusalText(why) : r.line.classList.contains("failed") ? r.input.title : "";
    if (why) conflicts++;
  });
  parts().apply.disabled = conflicts > 0 || s.running;
  if (!quiet)
    setDialogStatus(conflicts ? translate("rename.conflicts", { n: conflicts }) : translate("rename.ready"), conflicts > 0);
  return conflicts;
}

function newNames(s: Session): string[] {
  return s.rows.map((r) => r.input.value);
}

function setNewNames(s: Session, names: readonly string[]): void {
  s.rows.forEach((r, i) => {
    r.input.value = names[i];
    r.line.classList.remove("failed");
  });
}

function runPattern(s: Session, live: boolean): void {
  const p = parts();
  const pattern = p.pattern.value;
  if (!pattern) {
    if (live) setNewNames(s, s.rows.map((r) => s.items[r.item].name));
    else {
      setDialogStatus(translate("err.needPattern"), true);
      check(s, true);
      return;
    }
    check(s);
    return;
  }
  const counter = parseCounter(p.start.value, p.step.value, p.pad.value);
  const rows = s.rows.map((r) => {
    const it = s.items[r.item];
    return { name: it.name, dir: it.dir, newName: r.input.value, meta: it.meta };
  });
  setNewNames(s, applyPattern(rows, pattern, counter, p.byTime.checked ? "time" : "table"));
  check(s);
}

function runReplace(s: Session): void {
  const p = parts();
  if (!p.find.value) {
    setDialogStatus(translate("err.needFind"), true);
    return;
  }
  const result = applyReplace(newNames(s), p.find.value, p.replace.value, p.regex.checked, p.ignoreCase.checked);
  if (!result.ok) {
    setDialogStatus(translate("err.regex", { msg: result.error }), true);
    return;
  }
  setNewNames(s, result.names);
  check(s);
}

/** The folder of a file as the table shows it: below the pane's folder, with a trailing "/". */
function subfolder(dir: string, paneDir: string): string {
  if (dir === paneDir) return "";
  const base = paneDir.replace(/[\\/]+$/, "");
  const rest = dir.startsWith(base) && /^[\\/]/.test(dir.slice(base.length)) ? dir.slice(base.length).replace(/^[\\/]+/, "") : dir;
  return `${rest}/`;
}

function fillTable(s: Session): void {
  const p = parts();
  p.rows.replaceChildren();
  s.rows = s.items.map((it, index) => {
    const line = el("div", "rn-item");
    const cur = el("div", "rn-cur");
    const sub = subfolder(it.dir, s.paneDir);
    if (sub) cur.append(el("span", "rn-sub", sub));
    cur.append(el("span", "rn-name", it.name));
    cur.title = it.path;
    if (it.hint) cur.append(el("span", "rn-meta", it.hint));
    const input = el("input", "new");
    input.type = "text";
    input.spellcheck = false;
    input.autocomplete = "off";
    input.value = it.name;
    input.addEventListener("input", () => {
      line.classList.remove("failed");
      check(s);
    });
    line.append(cur, el("span", "rn-arrow", "→"), input);
    p.rows.append(line);
    return { item: index, line, cur, input };
  });
}

/** The file list of the selection, or null when the dialog must not open. */
async function collect(tab: PaneTab, side: Side): Promise<{ items: Item[]; taken: Map<string, string[]> } | null> {
  const entries = selectedEntries(tab, side);
  const dir = tab[side].dir;
  const local = isLocalSide(tab, side);
  if (entries.some((e) => e.isDir)) {
    if (!local) {
      await alertError(translate("rename.err.foldersLocal"));
      return null;
    }
    const res = await RenameCollectLocal(
      entries.map((e) => e.path),
      COLLECT_LIMIT,
    );
    if (res.error) {
      await alertError(res.error);
      return null;
    }
    if (res.tooMany) {
      await alertError(translate("rename.err.tooMany", { n: formatCount(COLLECT_LIMIT) }));
      return null;
    }
    const items = (res.files ?? []).map((f) => ({ path: f.path, name: f.name, dir: f.dir, meta: null, hint: "", aiMeta: "" }));
    return { items, taken: new Map(Object.entries(res.taken ?? {}).map(([k, v]) => [k, v ?? []])) };
  }
  const items = entries.map((e) => ({ path: e.path, name: e.name, dir, meta: null, hint: "", aiMeta: "" }));
  // Asked of the folder itself: the rows leave hidden entries out, and they count too.
  let names: string[];
  try {
    names = (await sideFs(tab, side).list(dir)).map((e) => e.name);
  } catch {
    names = tab[side].entries.map((e) => e.name);
  }
  return { items, taken: new Map([[dir, names]]) };
}

async function loadMetadata(items: Item[]): Promise<number> {
  const paths = items.map((it) => it.path);
  const [texts, metas] = await Promise.all([
    ReadMetadataBatch(paths).catch(() => null as string[] | null),
    RenameMetaBatch(paths).catch(() => null as RenameMeta[] | null),
  ]);
  let withMeta = 0;
  items.forEach((it, i) => {
    const m = metas?.[i];
    if (m)
      it.meta = {
        date: m.date,
        time: m.time,
        camera: m.camera,
        place: m.place,
        artist: m.artist,
        title: m.title,
        album: m.album,
        track: m.track,
        year: m.year,
      };
    let text = texts?.[i] ?? "";
    if (text) withMeta++;
    if (m?.place) text = `${text ? `${text}; ` : ""}Ort=${m.place}`;
    // The AI gets the metadata and the place; "no GPS" is a remark for the user only.
    it.aiMeta = text;
    if (!m?.place && text && isThumbCandidate(it.name)) text = `${text}; ${translate("rename.metaNoGps")}`;
    it.hint = text;
  });
  return withMeta;
}

/** F6, the command bar's batch button and the context menu item. */
export async function openRename(tab: PaneTab, side: Side): Promise<void> {
  if (current?.running) return;
  if (tab.cmp) {
    await alertError(translate("cmp.err.exitFirst"));
    return;
  }
  let found: Awaited<ReturnType<typeof collect>>;
  try {
    found = await collect(tab, side);
  } catch (err) {
    await alertError(err);
    return;
  }
  if (!found) return;
  if (found.items.length === 0) {
    reportError(translate("err.selectFirst"));
    return;
  }
  const local = isLocalSide(tab, side);
  const s: Session = {
    tab,
    side,
    fs: sideFs(tab, side),
    items: found.items,
    rows: [],
    taken: found.taken,
    paneDir: tab[side].dir,
    running: false,
  };
  current = s;
  const p = parts();
  const ai = await CanAI().catch(() => false);
  if (current !== s) return;
  p.instruction.value = "";
  p.instruction.disabled = !ai;
  p.suggest.disabled = !ai;
  p.suggest.title = ai ? "" : translate("rename.noAiTitle");
  p.ext.value = "";
  // Capture times come with the metadata, which only local files have.
  p.byTime.disabled = !local;
  if (!local) p.byTime.checked = false;
  for (const b of p.tokens)
    if (b.dataset.meta) {
      b.disabled = !local;
      b.title = translate(local ? (b.getAttribute("data-i18n-title") ?? "") : "rename.metaRemote");
    }
  let status: string;
  if (local) {
    const withMeta = await loadMetadata(s.items);
    status = translate("rename.statusMeta", { n: s.items.length, m: withMeta });
  } else status = translate("rename.statusRemote", { n: s.items.length });
  if (current !== s) return;
  fillTable(s);
  check(s, true);
  setDialogStatus(status);
  p.dialog.returnValue = "";
  if (!p.dialog.open) p.dialog.showModal();
  p.pattern.focus();
}

/**
 * "Get suggestions": each suggested name goes to the row of its own file, wherever
 * the table has sorted that row; a file without a usable suggestion keeps its name
 * and its row is marked. Then the rows are sorted by new name.
 */
async function runSuggest(s: Session): Promise<void> {
  const p = parts();
  const names = await suggestNames(
    { dialog: p.dialog, status: (text) => setDialogStatus(text), button: p.suggest },
    p.instruction.value,
    s.items.map((it) => it.name),
    s.items.map((it) => it.aiMeta),
  );
  if (!names || current !== s) return;
  for (const r of s.rows) {
    const name = names[r.item];
    r.line.classList.toggle("ai-refused", name === null);
    r.line.title = name === null ? translate("rename.aiRefused") : "";
    if (name !== null) {
      r.input.value = name;
      r.line.classList.remove("failed");
    }
  }
  s.rows.sort((a, b) => {
    const x = a.input.value.toLowerCase();
    const y = b.input.value.toLowerCase();
    return x < y ? -1 : x > y ? 1 : 0;
  });
  p.rows.append(...s.rows.map((r) => r.line));
  check(s);
}

/** A free temporary name beside `path` for a file that must step aside. */
function tempBeside(path: string): string {
  const bytes = new Uint8Array(6);
  crypto.getRandomValues(bytes);
  const tag = [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
  const slash = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return `${path.slice(0, slash + 1)}.oc-rename-${tag}`;
}

async function runBatch(s: Session): Promise<void> {
  const p = parts();
  if (check(s, true) > 0) {
    reportError(translate("err.conflicts"));
    setDialogStatus(translate("err.conflicts"), true);
    return;
  }
  const moves = s.rows
    .map((r) => {
      const it = s.items[r.item];
      const name = r.input.value.trim();
      return { item: r.item, from: it.path, to: joinPath(it.dir, name), name };
    })
    .filter((m) => m.name && m.name !== s.items[m.item].name);
  if (moves.length === 0) {
    p.dialog.close();
    return;
  }
  s.running = true;
  p.apply.disabled = true;
  p.cancel.disabled = true;
  const fold = s.fs.ignoresCase;
  const outcome = await runRenames(moves, {
    rename: (from, to) => s.fs.rename(from, to),
    key: (path) => nameKey(path, fold),
    tempFor: tempBeside,
    errorText,
    progress: (done, total) => {
      if (total > 1) setDialogStatus(translate("rename.progress", { done, total }));
    },
  });
  s.running = false;
  p.cancel.disabled = false;
  const done = outcome.done.size;
  pushUndo({
    label: translate("undo.lblRename", { n: done }),
    tab: s.tab,
    sides: [s.side],
    local: s.fs.local,
    connID: s.fs.connID,
    quietMissing: false,
    ops: outcome.undo,
  });
  // The renamed files keep their rows under their new names, so that a second try
  // of the failed ones starts from the folder as it is now.
  for (const m of moves)
    if (outcome.done.has(m.item)) Object.assign(s.items[m.item], { path: m.to, name: m.name });
  void listPane(s.tab, s.side, s.tab[s.side].dir);
  if (outcome.failed.size === 0) {
    p.dialog.close();
    reportOk(translate("status.renamed", { n: done }));
    return;
  }
  for (const r of s.rows) {
    const error = outcome.failed.get(r.item);
    const it = s.items[r.item];
    r.cur.querySelector(".rn-name")!.textContent = it.name;
    r.cur.title = it.path;
    r.line.classList.toggle("failed", error !== undefined);
    r.input.title = error ?? "";
  }
  const text = translate("rename.partial", { done, failed: outcome.failed.size });
  check(s, true);
  setDialogStatus(text, true);
  reportError(text);
}

export function wireRename(): void {
  const p = parts();
  const withSession = (fn: (s: Session) => void) => () => {
    if (current && !current.running) fn(current);
  };
  p.applyReplace.addEventListener("click", withSession(runReplace));
  p.applyPattern.addEventListener("click", withSession((s) => runPattern(s, false)));
  for (const field of [p.pattern, p.start, p.step, p.pad]) field.addEventListener("input", withSession((s) => runPattern(s, true)));
  p.byTime.addEventListener("change", withSession((s) => runPattern(s, true)));
  p.pattern.addEventListener("keydown", (ev) => {
    if (ev.key === "Enter" && !ev.isComposing) {
      ev.preventDefault();
      withSession((s) => runPattern(s, false))();
    }
  });
  for (const b of p.tokens)
    b.addEventListener(
      "click",
      withSession((s) => {
        const field = p.pattern;
        const at = insertToken(field.value, field.selectionStart ?? field.value.length, field.selectionEnd ?? field.value.length, b.dataset.token ?? "");
        field.value = at.text;
        field.focus();
        field.setSelectionRange(at.cursor, at.cursor);
        runPattern(s, true);
      }),
    );
  for (const button of p.cases)
    button.addEventListener(
      "click",
      withSession((s) => {
        setNewNames(s, changeCase(newNames(s), button.dataset.case as CaseMode));
        check(s);
      }),
    );
  p.extApply.addEventListener(
    "click",
    withSession((s) => {
      setNewNames(s, changeExtension(newNames(s), p.ext.value));
      check(s);
    }),
  );
  p.suggest.addEventListener("click", withSession((s) => void runSuggest(s)));
  p.instruction.addEventListener("keydown", (ev) => {
    if (ev.key === "Enter" && !ev.isComposing) {
      ev.preventDefault();
      withSession((s) => void runSuggest(s))();
    }
  });
  p.cancel.addEventListener("click", () => {
    if (!current?.running) p.dialog.close();
  });
  // Escape must not close the dialog half-way through a batch.
  p.dialog.addEventListener("cancel", (ev) => {
    if (current?.running) ev.preventDefault();
  });
  p.dialog.addEventListener("close", () => {
    if (!current?.running) current = null;
  });
  p.apply.addEventListener("click", withSession((s) => void runBatch(s)));
}
