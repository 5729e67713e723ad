// The three-way merge dialog: three sources, the merged segments with a choice
// per conflict, and the result saved to a file that is none of the sources.

import { Merge3, Merge3Save, Merge3SuggestTarget, PickLocalFile, SaveLocalFile, type MergeResult } from "../bridge/api.gen";
import { translate } from "../i18n";
import { isLocalSide, page, type Side } from "../model/state";
import { listLeft } from "../panes/panes";
import { hasPanes } from "../panes/paneview";
import { showAlert } from "../ui/dialogs";
import { byId, el } from "../ui/dom";
import { errorText, reportOk } from "../ui/status";
import { diffKey } from "./diffkeys";
import { assemble, collapses, linesOfEdit, type Segment } from "./mergemodel";
import { mergeAi } from "./slot";

type Src = "base" | "mine" | "theirs";

interface MergeState {
  res: MergeResult | null;
  paths: Record<Src, string>;
  /** The result as edited by hand; null while the segments and choices make it. */
  edited: string | null;
  /** The conflict the keys act on (its number among the conflicts, from 0), −1 when none. */
  cur: number;
  /** Choices made, for Ctrl+Z: the conflict and the choice it had before. */
  history: { seg: Segment; was: string | undefined }[];
}

const state: MergeState = { res: null, paths: { base: "", mine: "", theirs: "" }, edited: null, cur: -1, history: [] };

const dialog = () => byId<HTMLDialogElement>("mergeDialog");
const q = <T extends Element>(sel: string) => dialog().querySelector(sel) as T;
const field = (src: Src) => q<HTMLInputElement>(`.merge-src[data-src="${src}"] input`);
const targetField = () => q<HTMLInputElement>(".merge-target input");

function segments(): Segment[] {
  return (state.res?.segments ?? []) as Segment[];
}

function say(text: string): void {
  q<HTMLElement>(".merge-status").textContent = text;
}

function failText(err: unknown): string {
  const text = errorText(err);
  return text.startsWith("merge.err.") ? translate(text) : text;
}

function counts(): boolean {
  return !!state.res && !state.res.error;
}

function updateStatus(): void {
  const open = state.edited === null ? assemble(segments()).open : 0;
  q<HTMLButtonElement>(".edit").disabled = !(counts() && open === 0);
  q<HTMLButtonElement>(".edit").classList.toggle("on", state.edited !== null);
  q<HTMLButtonElement>(".save").disabled = !(counts() && open === 0);
  q<HTMLElement>(".merge-target").hidden = !counts();
  if (!counts()) return;
  say(open > 0 ? translate("merge.openConflicts", { n: open }) : translate("merge.ready", { merged: state.res!.merged, conflicts: state.res!.conflicts }));
}

function setAiButtons(): void {
  const on = !!mergeAi.current && counts() && state.res!.conflicts > 0;
  q<HTMLButtonElement>(".ai").disabled = !on;
  q<HTMLButtonElement>(".payload").disabled = !on;
}

function pre(lines: readonly string[]): HTMLElement {
  return el("pre", "merge-lines", lines.join("\n"));
}

function version(label: string, lines: readonly string[] | null | undefined, chosen: boolean, reason?: string): HTMLElement {
  const box = el("div", chosen ? "merge-ver chosen" : "merge-ver");
  const head = el("div", "merge-ver-head", label);
  if (reason) head.append(" ", el("i", "", reason));
  box.append(head, lines && lines.length ? pre(lines) : el("div", "merge-empty", "—"));
  return box;
}

/** The result as text to change by hand before it is saved, or back to the segments (the edits are dropped). */
function toggleEdit(): void {
  const out = q<HTMLElement>(".merge-result");
  if (state.edited !== null) {
    state.edited = null;
    drawSegments();
    updateStatus();
    return;
  }
  const { lines, open } = assemble(segments());
  if (open > 0) return;
  state.edited = lines.join("\n");
  const area = el("textarea", "merge-edit mono");
  area.spellcheck = false;
  area.value = state.edited;
  area.addEventListener("input", () => (state.edited = area.value));
  out.replaceChildren(area);
  area.focus();
  updateStatus();
}

function drawSegments(): void {
  const out = q<HTMLElement>(".merge-result");
  const frag = document.createDocumentFragment();
  let k = 0;
  for (const seg of segments()) {
    if (seg.kind !== "conflict") {
      const box = el("div", `merge-seg stable origin-${seg.origin || "base"}`);
      const lines = seg.lines ?? [];
      if (collapses(seg)) {
        const more = el("div", "merge-collapsed", translate("merge.unchangedLines", { n: lines.length }));
        more.addEventListener("click", () => more.replaceWith(pre(lines)));
        box.append(more);
      } else box.append(pre(lines));
      frag.append(box);
      continue;
    }
    k++;
    const box = el("div", k - 1 === state.cur ? "merge-seg conflict cur" : "merge-seg conflict");
    const head = el("div", "merge-head");
    head.append(el("b", "", translate("merge.conflictN", { n: k })));
    const choices: [string, string][] = [
      ["mine", "merge.useMine"],
      ["theirs", "merge.useTheirs"],
      ["both", "merge.useBoth"],
      ["theirsMine", "merge.useTheirsMine"],
      ["base", "merge.useBase"],
    ];
    if (seg.ai) choices.push(["ai", "merge.useAI"]);
    for (const [choice, key] of choices) {
      const b = el("button", seg.choice === choice ? "choice chosen" : "choice", translate(key));
      b.type = "button";
      b.dataset.choice = choice;
      const n = k - 1;
      b.addEventListener("click", () => {
        state.cur = n;
        choose(seg, choice);
      });
      head.append(b);
    }
    box.append(
      head,
      version(translate("merge.mine"), seg.mine, seg.choice === "mine" || seg.choice === "both" || seg.choice === "theirsMine"),
      version(translate("merge.theirs"), seg.theirs, seg.choice === "theirs" || seg.choice === "both" || seg.choice === "theirsMine"),
      version(translate("merge.base"), seg.base, seg.choice === "base"),
    );
    if (seg.ai) box.append(version(translate("merge.aiSuggestion"), seg.ai, seg.choice === "ai", seg.aiReason));
    frag.append(box);
  }
  out.replaceChildren(frag);
}

function choose(seg: Segment, choice: string): void {
  state.history.push({ seg, was: seg.choice });
  seg.choice = choice;
  drawSegments();
  updateStatus();
}

const conflicts = () => segments().filter((s) => s.kind === "conflict");

/** The keys of the merge: next and previous conflict, mine or theirs for the current one, undo, save. */
function mergeKey(ev: KeyboardEvent): void {
  const action = diffKey(ev);
  if (!action || !counts() || state.edited !== null) return;
  const all = conflicts();
  ev.preventDefault();
  ev.stopPropagation();
  switch (action) {
    case "next":
    case "prev": {
      if (all.length === 0) return;
      const step = action === "next" ? 1 : -1;
      state.cur = state.cur < 0 ? (step > 0 ? 0 : all.length - 1) : (state.cur + step + all.length) % all.length;
      drawSegments();
      q<HTMLElement>(".merge-seg.conflict.cur")?.scrollIntoView({ block: "center" });
      return;
    }
    case "toLeft":
    case "toRight":
      if (all[state.cur]) choose(all[state.cur], action === "toLeft" ? "mine" : "theirs");
      return;
    case "undo": {
      const last = state.history.pop();
      if (!last) return;
      last.seg.choice = last.was;
      drawSegments();
      updateStatus();
      return;
    }
    case "save":
      if (!q<HTMLButtonElement>(".save").disabled) void saveResult();
      return;
  }
}

/** The current entry of a pane of the current tab, for "◀ Left" and "Right ▶". */
function fromPane(src: Src, side: Side): void {
  const tab = page.current;
  if (!hasPanes(tab)) {
    say(translate("merge.err.pickFile"));
    return;
  }
  if (!isLocalSide(tab, side)) {
    say(translate("merge.err.remote"));
    return;
  }
  const entry = tab[side].sel;
  if (!entry || entry.isDir) {
    say(translate("merge.err.pickFile"));
    return;
  }
  field(src).value = entry.path;
}

async function compare(): Promise<void> {
  const paths = { base: field("base").value.trim(), mine: field("mine").value.trim(), theirs: field("theirs").value.trim() };
  if (!paths.base || !paths.mine || !paths.theirs) {
    say(translate("merge.err.threeFiles"));
    return;
  }
  say(translate("merge.comparing"));
  let res: MergeResult;
  try {
    res = await Merge3(paths.base, paths.mine, paths.theirs);
  } catch (err) {
    say(failText(err));
    return;
  }
  if (res.error) {
    say(failText(res.error));
    return;
  }
  state.res = res;
  state.paths = paths;
  state.edited = null;
  state.cur = -1;
  state.history = [];
  q<HTMLElement>(".merge-result").hidden = false;
  drawSegments();
  if (!targetField().value.trim()) targetField().value = await Merge3SuggestTarget(paths.mine).catch(() => "");
  setAiButtons();
  updateStatus();
}

async function saveResult(): Promise<void> {
  const { lines, open } = state.edited !== null ? { lines: linesOfEdit(state.edited), open: 0 } : assemble(segments());
  if (open > 0) {
    say(translate("merge.openConflicts", { n: open }));
    return;
  }
  const target = targetField().value.trim();
  try {
    await Merge3Save(target, lines, state.res?.eol || "\n", state.paths.base, state.paths.mine, state.paths.theirs);
  } catch (err) {
    say(failText(err));
    return;
  }
  reportOk(translate("merge.saved", { path: target }));
  dialog().close();
  // The dialog may have been opened from a diff tab, which has no panes.
  const tab = page.current;
  if (hasPanes(tab) && tab.local.dir) void listLeft(tab, tab.local.dir);
}

async function resolveWithAi(): Promise<void> {
  const ai = mergeAi.current;
  if (!ai) return;
  const btn = q<HTMLButtonElement>(".ai");
  say(translate("merge.asking"));
  btn.disabled = true;
  try {
    const suggestions = await ai.resolve(segments());
    let t = 0;
    for (const seg of segments()) {
      if (seg.kind !== "conflict") continue;
      const s = suggestions[t++];
      if (!s) break;
      seg.ai = s.lines ?? [];
      seg.aiReason = s.reason ?? "";
      seg.choice = "ai";
    }
    drawSegments();
    updateStatus();
  } catch (err) {
    say(failText(err));
  } finally {
    btn.disabled = false;
  }
}

async function showPayload(): Promise<void> {
  const ai = mergeAi.current;
  if (!ai) return;
  try {
    const text = await ai.preview(segments());
    await showAlert(translate("merge.payloadIntro") + "\n\n" + text);
  } catch (err) {
    say(failText(err));
  }
}

export interface MergeStart {
  mine?: string;
  theirs?: string;
  status?: string;
}

/** Opens the dialog with a fresh state; the source fields keep what they held. */
export function openMerge(start: MergeStart = {}): void {
  state.res = null;
  state.edited = null;
  state.cur = -1;
  state.history = [];
  q<HTMLElement>(".merge-result").hidden = true;
  q<HTMLElement>(".merge-result").replaceChildren();
  q<HTMLElement>(".merge-target").hidden = true;
  targetField().value = "";
  say("");
  q<HTMLButtonElement>(".save").disabled = true;
  q<HTMLButtonElement>(".edit").disabled = true;
  q<HTMLButtonElement>(".ai").disabled = true;
  q<HTMLButtonElement>(".payload").disabled = true;
  const tab = page.current;
  if (hasPanes(tab) && tab.local.sel && !tab.local.sel.isDir) field("mine").value = tab.local.sel.path;
  if (start.mine !== undefined) field("mine").value = start.mine;
  if (start.theirs !== undefined) field("theirs").value = start.theirs;
  if (start.status) say(start.status);
  if (!dialog().open) dialog().showModal();
}

export function wireMergeDialog(): void {
  for (const src of ["base", "mine", "theirs"] as const) {
    const row = q<HTMLElement>(`.merge-src[data-src="${src}"]`);
    row.querySelector(".pick")!.addEventListener("click", async () => {
      const label = translate(`merge.${src}`);
      const chosen = await PickLocalFile(label).catch(() => "");
      if (chosen) field(src).value = chosen;
    });
    row.querySelector(".fromLeft")!.addEventListener("click", () => fromPane(src, "local"));
    row.querySelector(".fromRight")!.addEventListener("click", () => fromPane(src, "remote"));
  }
  q(".merge-target .pick").addEventListener("click", async () => {
    const chosen = await SaveLocalFile(translate("merge.target"), targetField().value.trim()).catch(() => "");
    if (chosen) targetField().value = chosen;
  });
  q(".compare").addEventListener("click", () => void compare());
  q(".save").addEventListener("click", () => void saveResult());
  q(".edit").addEventListener("click", () => toggleEdit());
  // In the path fields the keys stay the fields' own.
  dialog().addEventListener("keydown", (ev) => {
    if (!(ev.target instanceof HTMLInputElement)) mergeKey(ev);
  });
  q(".cancel").addEventListener("click", () => dialog().close());
  q(".ai").addEventListener("click", () => void resolveWithAi());
  q(".payload").addEventListener("click", () => void showPayload());
}
