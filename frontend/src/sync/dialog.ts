// The sync dialog: direction, folders, mode and policies, compare with a preview
// of the planned actions, the run with progress and stop, saved plans and
// imports. States: idle (Run disabled), comparing, planned (Run enabled),
// running; any edit of the form goes back to idle.

import {
  EditLocal,
  ImportCCC,
  ImportFFS,
  IsNetworkPath,
  PickCCCFile,
  PickFFSFile,
  PickLocalDir,
  SyncApply,
  SyncCancel,
  SyncCompare,
  SyncCompareCancel,
  SyncLastLog,
  type SyncAction as ApiAction,
} from "../bridge/api.gen";
import { formatCount, translate } from "../i18n";
import { hasPanes } from "../panes/paneview";
import { reloadPane } from "../panes/panes";
import { page } from "../model/state";
import { askConfirm, askInput, showAlert } from "../ui/dialogs";
import { byId, el, storageGet, storageSet } from "../ui/dom";
import { errorText, reportError, reportOk, setStatus } from "../ui/status";
import { summaryText } from "../ui/summary";
import { formatBytes } from "../copy/format";
import { progressPercent, progressText, readProgress } from "../copy/model";
import {
  CANCELLED_CODE,
  PREVIEW_ROWS,
  PlanHolder,
  actionRow,
  changeCount,
  codePath,
  countsOf,
  massDeletion,
  formToParams,
  formToPlan,
  migratePlan,
  planToForm,
  previewRows,
  renamePlan,
  upsertPlan,
  type Direction,
  type SkippedItem,
  type SyncAction,
  type SyncForm,
  type SyncPlan,
} from "./model";
import { clearExclusionSearch } from "./filtereditor";
import { loadPlans, nameTaken, savePlans } from "./plans";
import { setSkipped } from "./skipped";

const LAST_KEY = "orlith.sync.last";

const state = {
  plans: [] as SyncPlan[],
  plan: new PlanHolder(),
  scanErrors: [] as SkippedItem[],
  comparing: false,
  running: false,
  networkTarget: false,
  lastLog: "",
};

/** The log of the last run, openable from the dialog once there is one. */
function setLastLog(path: string): void {
  state.lastLog = path;
  byId("syncLog").hidden = path === "";
}

const dlg = () => byId<HTMLDialogElement>("syncDialog");
const input = (id: string) => byId<HTMLInputElement>(id);
const radio = (name: string) => dlg().querySelector<HTMLInputElement>(`input[name="${name}"]:checked`)?.value ?? "";
const setRadio = (name: string, value: string) =>
  dlg()
    .querySelectorAll<HTMLInputElement>(`input[name="${name}"]`)
    .forEach((r) => (r.checked = r.value === value));

export function syncRunning(): boolean {
  return state.running;
}

/** The form as its fields hold it. */
export function readForm(): SyncForm {
  return {
    dir: (byId<HTMLSelectElement>("syncDir").value || "ll") as Direction,
    srcPath: input("syncSrc").value,
    dstPath: input("syncDst").value,
    mode: radio("syncMode") === "mirror" ? "mirror" : "update",
    compare: radio("syncCmp") === "size" ? "size" : "datesize",
    detectMoves: input("syncMoves").checked,
    deletePolicy: radio("syncDel") === "permanent" ? "permanent" : "trash",
    exclude: byId<HTMLTextAreaElement>("syncExclude").value,
    include: byId<HTMLTextAreaElement>("syncInclude").value,
    maxSize: input("syncMaxSize").value,
  };
}

function fillForm(f: SyncForm): void {
  byId<HTMLSelectElement>("syncDir").value = f.dir;
  input("syncSrc").value = f.srcPath;
  input("syncDst").value = f.dstPath;
  setRadio("syncMode", f.mode);
  setRadio("syncCmp", f.compare);
  input("syncMoves").checked = f.detectMoves;
  setRadio("syncDel", f.deletePolicy);
  byId<HTMLTextAreaElement>("syncExclude").value = f.exclude;
  byId<HTMLTextAreaElement>("syncInclude").value = f.include;
  input("syncMaxSize").value = f.maxSize;
}

function status(text: string): void {
  byId("syncStatus").textContent = text;
}

function progressLine(text: string | null): void {
  const p = byId("syncProgress");
  p.hidden = text === null;
  p.textContent = text ?? "";
}

/** The connection of the current tab, for the directions with a server. */
function currentConn(): string {
  return page.current?.connID ?? "";
}

/** Back to idle: the plan no longer matches the form. */
export function resetPlan(): void {
  state.plan.edit();
  byId("syncPreview").replaceChildren();
  byId<HTMLButtonElement>("syncRun").disabled = true;
  status(translate("sync.needCompare"));
}

async function updateNetworkTarget(): Promise<void> {
  const f = readForm();
  if (f.dir === "ls") state.networkTarget = true;
  else if (!f.dstPath.trim()) state.networkTarget = false;
  else state.networkTarget = await IsNetworkPath(f.dstPath.trim()).catch(() => false);
  updateDeleteNote();
}

function updateDeleteNote(): void {
  const lines: string[] = [];
  if (readForm().deletePolicy === "permanent") lines.push(translate("sync.permWarn"));
  if (state.networkTarget) lines.push(translate("sync.netHint"));
  const note = byId("syncDelNote");
  note.textContent = lines.join("\n");
  note.hidden = lines.length === 0;
}

/**
 * Where the antivirus hint of a local sync would be checked. This build has no
 * such check, so the hint stays hidden.
 */
function defenderCheck(): void {
  byId("syncDefender").hidden = true;
}

function fillPresets(selected: string): void {
  const sel = byId<HTMLSelectElement>("syncPreset");
  sel.replaceChildren(el("option", "", translate("sync.preset")));
  (sel.firstChild as HTMLOptionElement).value = "";
  for (const p of state.plans) {
    const o = el("option", "", p.name);
    o.value = p.name;
    sel.append(o);
  }
  sel.value = state.plans.some((p) => p.name === selected) ? selected : "";
  byId("syncPlanDelete").title = sel.value ? translate("sync.delPlan", { name: sel.value }) : "";
}

function selectedPlan(): SyncPlan | null {
  const name = byId<HTMLSelectElement>("syncPreset").value;
  return state.plans.find((p) => p.name === name) ?? null;
}

function loadIntoForm(plan: Partial<SyncPlan>): void {
  fillForm(planToForm(plan));
  resetPlan();
  void updateNetworkTarget();
  clearExclusionSearch();
  defenderCheck();
}

function storeLast(): void {
  const preset = byId<HTMLSelectElement>("syncPreset").value;
  storageSet(LAST_KEY, JSON.stringify({ preset, form: formToPlan(readForm(), "") }));
}

function restoreLast(): boolean {
  const raw = storageGet(LAST_KEY);
  if (!raw) return false;
  try {
    const last = JSON.parse(raw) as { preset?: string; form?: Partial<SyncPlan> };
    if (!last.form || typeof last.form !== "object") return false;
    migratePlan(last.form);
    fillForm(planToForm(last.form));
    if (last.preset && state.plans.some((p) => p.name === last.preset)) fillPresets(last.preset);
    return true;
  } catch {
    return false;
  }
}

export async function openSyncDialog(): Promise<void> {
  const d = dlg();
  if (d.open) return;
  state.plans = await loadPlans();
  fillPresets("");
  if (!restoreLast()) {
    const tab = page.current;
    if (tab && hasPanes(tab)) {
      fillForm({
        ...planToForm({}),
        srcPath: tab.local.dir,
        dstPath: tab.remote.dir,
        dir: tab.connID ? "ls" : "ll",
      });
    }
  }
  showTab("sync");
  status("");
  progressLine(null);
  state.scanErrors = [];
  setSkipped([]);
  resetPlan();
  await updateNetworkTarget();
  setLastLog(await SyncLastLog().catch(() => ""));
  d.showModal();
  defenderCheck();
}

export function showTab(which: "sync" | "filter"): void {
  dlg()
    .querySelectorAll<HTMLElement>(".sync-pane")
    .forEach((p) => (p.hidden = p.dataset.pane !== which));
  dlg()
    .querySelectorAll<HTMLElement>(".sync-tab")
    .forEach((b) => b.classList.toggle("on", b.dataset.tab === which));
}

function needServer(dir: Direction): boolean {
  return dir !== "ll" && !currentConn();
}

function renderPreview(actions: readonly SyncAction[]): void {
  const rows: HTMLElement[] = [];
  const shown = previewRows(actions, PREVIEW_ROWS);
  for (const a of shown.rows) {
    const r = actionRow(a);
    const row = el("div", "sync-row " + r.cls);
    row.append(el("span", "icon", r.icon), el("span", "path", r.path));
    if (a.action === "conflict") row.append(el("span", "reason", translate("sync.conflict." + (a.reason ?? ""))));
    else if (a.action !== "mkdir" && !a.isDir) row.append(el("span", "size", formatBytes(a.size ?? 0)));
    rows.push(row);
  }
  if (shown.more > 0) rows.push(el("div", "sync-row more", "… " + translate("sync.moreRows", { n: formatCount(shown.more) })));
  byId("syncPreview").replaceChildren(...rows);
}

function setBusy(busy: "compare" | "run" | null): void {
  byId("syncStop").hidden = busy === null;
  byId<HTMLButtonElement>("syncStop").disabled = false;
  byId<HTMLButtonElement>("syncCompareBtn").disabled = busy !== null;
  byId("syncRun").hidden = busy !== null;
  byId("syncBar").hidden = busy !== "run";
}

async function compare(): Promise<void> {
  const form = readForm();
  if (needServer(form.dir)) return status(translate("sync.needServer"));
  const params = formToParams(form, currentConn());
  if (!params.srcPath || !params.dstPath) return status(translate("sync.needPaths"));
  resetPlan();
  // The answer counts only while the form stays as it was sent.
  const accept = state.plan.begin(params);
  status(translate("sync.comparing"));
  state.comparing = true;
  setBusy("compare");
  try {
    const r = await SyncCompare(params);
    const actions = (r.actions ?? []) as SyncAction[];
    if (!accept(r.error ? null : actions, countsOf(r))) return status(translate("sync.needCompare"));
    if (r.error) {
      if (r.error === CANCELLED_CODE) status(translate("sync.cancelled"));
      else {
        const path = codePath(r.error, "no-read");
        const empty = codePath(r.error, "src-empty");
        if (path !== null || empty !== null) {
          const text =
            path !== null ? translate("sync.noRead", { path }) : translate("sync.srcEmpty", { path: empty ?? "" });
          status(text);
          void showAlert(text, "err");
        } else status(errorText(r.error));
      }
      return;
    }
    renderPreview(actions);
    const c = countsOf(r);
    const changes = changeCount(c);
    if (changes === 0 && c.conflictCount === 0) status(translate("sync.noChanges"));
    else {
      let text = translate("sync.summary", {
        new: c.newCount,
        upd: c.updateCount,
        mv: c.moveCount,
        del: c.deleteCount,
        same: c.sameCount,
      });
      if (c.conflictCount > 0) text += " · " + translate("sync.conflicts", { n: c.conflictCount });
      if (c.mkdirCount > 0) text += " · " + translate("sync.folders", { n: c.mkdirCount });
      if (c.totalBytes > 0) text += " · " + formatBytes(c.totalBytes);
      status(text);
    }
    byId<HTMLButtonElement>("syncRun").disabled = changes === 0;
    state.scanErrors = (r.scanErrors ?? []) as SkippedItem[];
    setSkipped(state.scanErrors);
  } catch (err) {
    status("");
    reportError(err);
  } finally {
    state.comparing = false;
    setBusy(null);
  }
}

async function run(): Promise<void> {
  // The plan as compared, with the parameters it was compared with.
  const held = state.plan.plan();
  if (!held) return;
  const params = held.params;
  const actions = held.actions.filter((a) => a.action !== "conflict");
  if (actions.length === 0) return;
  const deletes = actions.filter((a) => a.action === "delete").length;
  if (params.mode === "mirror" && deletes > 0) {
    let q = translate("sync.mirrorWarn", { n: deletes });
    if (params.deletePolicy === "permanent") q += "\n\n" + translate("sync.permWarn");
    if (state.networkTarget) q += "\n\n" + translate("sync.netHint");
    if (!(await askConfirm(q))) return;
    const many = held.counts ? massDeletion(actions, held.counts) : 0;
    if (many > 0 && !(await askConfirm(translate("sync.massDelete", { n: formatCount(many) })))) return;
  }
  progressLine(translate("sync.running", { done: 0, total: actions.length }));
  byId<HTMLProgressElement>("syncBar").value = 0;
  state.running = true;
  setBusy("run");
  try {
    const r = await SyncApply(params, actions as ApiAction[]);
    setSkipped([...((r.skipped ?? []) as SkippedItem[]), ...state.scanErrors]);
    if (r.log) setLastLog(r.log);
    // A stopped run answers with its summary too; it is shown as stopped, not as done.
    const summary = summaryText(r.cancelled ? r.summary.replace(/^abgebrochen — /, "") : r.summary);
    const text = translate(r.cancelled ? "sync.stopped" : "sync.done", { summary });
    progressLine(text);
    if (r.cancelled) setStatus(text, "err");
    else reportOk(text);
    resetPlan();
    relistCurrentTab();
  } catch (err) {
    const msg = errorText(err);
    const target = codePath(msg, "no-write");
    if (target !== null) {
      const text = translate("sync.noWrite", { target });
      progressLine(text);
      setStatus(text, "err");
      void showAlert(text, "err");
    } else {
      progressLine(msg);
      setStatus(msg, "err");
      if (msg.includes("copy.err.") || String(err).includes("copy.err.")) void showAlert(msg, "error");
    }
  } finally {
    state.running = false;
    setBusy(null);
  }
}

function relistCurrentTab(): void {
  const tab = page.current;
  if (!tab || !hasPanes(tab)) return;
  void reloadPane(tab, "local");
  void reloadPane(tab, "remote");
}

/** A "sync:progress" report; shown only while a run is going. */
export function showSyncProgress(raw: unknown): void {
  if (!state.running) return;
  const p = readProgress(raw);
  byId<HTMLProgressElement>("syncBar").value = progressPercent(p);
  let text = progressText(p, false).replace(
    translate("copy.running", { done: p.done, total: p.total }),
    translate("sync.running", { done: p.done, total: p.total }),
  );
  if (p.stalled) text = translate("sync.stalled") + " — " + text;
  progressLine(text);
}

/** A "sync:scanning" report. */
export function showScanning(raw: unknown): void {
  if (!state.comparing) return;
  const n = raw && typeof raw === "object" ? (raw as { count?: unknown }).count : 0;
  status(translate("sync.scanning", { n: formatCount(typeof n === "number" ? n : 0) }));
}

function stop(): void {
  byId<HTMLButtonElement>("syncStop").disabled = true;
  const text = translate("sync.cancelled") + "…";
  if (state.running) progressLine(text);
  status(text);
  void SyncCancel().catch(() => {});
  void SyncCompareCancel().catch(() => {});
}

async function close(): Promise<void> {
  if (state.running) {
    if (!(await askConfirm(translate("sync.confirmStop")))) return;
    void SyncCancel().catch(() => {});
  }
  void SyncCompareCancel().catch(() => {});
  storeLast();
  dlg().close();
}

// ---- plans ------------------------------------------------------------------

async function saveUnder(name: string): Promise<void> {
  state.plans = await loadPlans();
  state.plans = upsertPlan(state.plans, formToPlan(readForm(), name));
  if (!(await savePlans(state.plans))) return;
  fillPresets(name);
  reportOk(translate("sync.planSaved", { name }));
}

async function askName(initial: string): Promise<string | null> {
  const name = await askInput(translate("sync.planName"), initial);
  const t = name?.trim() ?? "";
  return t ? t : null;
}

export async function savePlan(saveAs: boolean): Promise<void> {
  const sel = selectedPlan();
  if (sel && !saveAs) return saveUnder(sel.name);
  const name = await askName(sel?.name ?? "");
  if (!name) return;
  // Another plan of that name is replaced only when the user says so.
  if (name !== sel?.name && nameTaken(await loadPlans(), name)) {
    if (!(await askConfirm(translate("sync.planReplace", { name })))) return;
  }
  await saveUnder(name);
}

async function duplicatePlan(): Promise<void> {
  const sel = selectedPlan();
  const name = await askName(sel ? sel.name + " Kopie" : "");
  if (!name) return;
  // A copy must not silently replace another plan of that name.
  if (nameTaken(await loadPlans(), name)) return setStatus(translate("sync.planExists", { name }), "err");
  await saveUnder(name);
}

async function renameSelected(): Promise<void> {
  const sel = selectedPlan();
  if (!sel) return;
  const to = (await askInput(translate("sync.newName"), sel.name))?.trim() ?? "";
  if (!to || to === sel.name) return;
  // The name is the plan's identity: two plans of one name are refused.
  const renamed = renamePlan(state.plans, sel.name, to);
  if (!renamed) return setStatus(translate("sync.planExists", { name: to }), "err");
  state.plans = renamed;
  if (!(await savePlans(state.plans))) return;
  fillPresets(to);
  reportOk(translate("sync.planSaved", { name: to }));
}

async function deleteSelected(): Promise<void> {
  const sel = selectedPlan();
  if (!sel) return;
  if (!(await askConfirm(translate("sync.delPlan", { name: sel.name })))) return;
  state.plans = state.plans.filter((p) => p.name !== sel.name);
  if (!(await savePlans(state.plans))) return;
  fillPresets("");
  reportOk(translate("sync.planDeleted", { name: sel.name }));
}

async function mergeImported(imported: SyncPlan[]): Promise<void> {
  state.plans = imported.reduce(upsertPlan, await loadPlans());
  if (!(await savePlans(state.plans))) return;
  fillPresets(imported[0].name);
  loadIntoForm(imported[0]);
}

async function importFFS(): Promise<void> {
  try {
    const path = await PickFFSFile();
    if (!path) return;
    const plans = ((await ImportFFS(path)) ?? []) as SyncPlan[];
    if (plans.length === 0) return reportError(translate("sync.imported", { n: 0 }));
    await mergeImported(plans);
    reportOk(translate("sync.imported", { n: plans.length }));
  } catch (err) {
    reportError(err);
  }
}

async function importCCC(): Promise<void> {
  try {
    const path = await PickCCCFile();
    if (!path) return;
    const plans = ((await ImportCCC(path)) ?? []) as SyncPlan[];
    if (plans.length === 0) return reportError(translate("sync.imported", { n: 0 }));
    await mergeImported(plans);
    reportOk(translate("sync.importedCCC", { name: plans[0].name, n: plans[0].exclude?.length ?? 0 }));
  } catch (err) {
    reportError(err);
  }
}

async function pickInto(id: string): Promise<void> {
  try {
    const path = await PickLocalDir();
    if (!path) return;
    input(id).value = path;
    resetPlan();
    void updateNetworkTarget();
    defenderCheck();
  } catch (err) {
    reportError(err);
  }
}

export function wireSyncDialog(): void {
  const d = dlg();
  byId("btnSync").removeAttribute("disabled");
  byId("btnSync").addEventListener("click", () => void openSyncDialog().catch(reportError));
  d.querySelectorAll<HTMLElement>(".sync-tab").forEach((b) =>
    b.addEventListener("click", () => showTab(b.dataset.tab === "filter" ? "filter" : "sync")),
  );
  // Any edit of the form makes the last plan stale.
  for (const id of ["syncSrc", "syncDst", "syncExclude", "syncInclude", "syncMaxSize"])
    byId(id).addEventListener("input", () => {
      resetPlan();
      if (id === "syncSrc" || id === "syncDst") {
        if (id === "syncDst") void updateNetworkTarget();
        defenderCheck();
      }
    });
  byId("syncDir").addEventListener("change", () => {
    resetPlan();
    void updateNetworkTarget();
    defenderCheck();
  });
  d.querySelectorAll<HTMLInputElement>('input[name="syncMode"], input[name="syncCmp"], #syncMoves').forEach((i) =>
    i.addEventListener("change", resetPlan),
  );
  d.querySelectorAll<HTMLInputElement>('input[name="syncDel"]').forEach((i) =>
    i.addEventListener("change", () => {
      resetPlan();
      updateDeleteNote();
    }),
  );
  byId("syncSrcPick").addEventListener("click", () => void pickInto("syncSrc"));
  byId("syncDstPick").addEventListener("click", () => void pickInto("syncDst"));
  byId("syncCompareBtn").addEventListener("click", () => void compare());
  byId("syncRun").addEventListener("click", () => void run());
  byId("syncStop").addEventListener("click", stop);
  byId("syncLog").addEventListener("click", () => {
    if (state.lastLog) void EditLocal(state.lastLog).catch(reportError);
  });
  byId("syncClose").addEventListener("click", () => void close());
  d.addEventListener("cancel", (ev) => {
    ev.preventDefault();
    void close();
  });
  byId("syncPreset").addEventListener("change", () => {
    const plan = selectedPlan();
    fillPresets(plan?.name ?? "");
    if (plan) loadIntoForm(plan);
  });
  byId("syncPlanNew").addEventListener("click", () => {
    fillPresets("");
    loadIntoForm({});
    input("syncSrc").focus();
  });
  byId("syncPlanSave").addEventListener("click", () => void savePlan(false).catch(reportError));
  byId("syncPlanDup").addEventListener("click", () => void duplicatePlan().catch(reportError));
  byId("syncPlanRename").addEventListener("click", () => void renameSelected().catch(reportError));
  byId("syncPlanDelete").addEventListener("click", () => void deleteSelected().catch(reportError));
  byId("syncImportFFS").addEventListener("click", () => void importFFS());
  byId("syncImportCCC").addEventListener("click", () => void importCCC());
  d.addEventListener("keydown", (ev) => {
    if (!(ev.ctrlKey || ev.metaKey) || ev.key.toLowerCase() !== "s") return;
    ev.preventDefault();
    void savePlan(ev.shiftKey).catch(reportError);
  });
}
