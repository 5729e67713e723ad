// The modal copy dialog: bar, progress line, pause/resume, stop and the
// result line. One copy runs at a time, so there is one dialog state.

import { CopyCancel, CopyPause } from "../bridge/api.gen";
import { translate } from "../i18n";
import { byId } from "../ui/dom";
import { page } from "../model/state";
import { reportError } from "../ui/status";
import { progressPercent, progressText, readProgress, type CopyProgress } from "./model";

const state = {
  /** Reports are shown only while set. */
  running: false,
  paused: false,
  stopped: false,
  /** A stop pressed before the engine had started is sent again once it reports. */
  stopResent: false,
  /** Pause calls not yet answered; the engine's reported state lags behind them. */
  pauseCalls: 0,
  /** Tells the jobs apart, so a late timer never closes a later job's dialog. */
  job: 0,
  last: null as CopyProgress | null,
};

const dialog = () => byId<HTMLDialogElement>("copyDialog");
const part = <T extends HTMLElement>(selector: string) => dialog().querySelector(selector) as T;

function setButtons(running: boolean): void {
  part<HTMLButtonElement>("button.close").disabled = running;
  part<HTMLButtonElement>("button.pause").disabled = !running;
  part<HTMLButtonElement>("button.stop").disabled = !running;
}

function setBar(pct: number): void {
  part<HTMLProgressElement>("progress").value = pct;
}

function setLine(text: string, result: "" | "ok" | "bad" = ""): void {
  const line = part("p.copy-line");
  line.textContent = text;
  line.classList.toggle("result", result !== "");
  line.classList.toggle("ok", result === "ok");
  line.classList.toggle("bad", result === "bad");
}

function sendPause(paused: boolean): void {
  state.pauseCalls++;
  CopyPause(paused)
    .catch(reportError)
    .finally(() => state.pauseCalls--);
}

/** Opens the dialog for a new job, running, under the title of `titleKey`; answers the job's number. */
export function openCopyDialog(titleKey = "copy.title"): number {
  Object.assign(state, { running: true, paused: false, stopped: false, stopResent: false, last: null });
  state.job++;
  const d = dialog();
  const title = part("h3");
  title.dataset.i18n = titleKey;
  title.textContent = translate(titleKey);
  part("button.pause").textContent = translate("copy.pause");
  setButtons(true);
  setBar(0);
  setLine(translate("copy.starting"));
  if (!d.open) d.showModal();
  // Not on a button: Enter or Space must not pause or stop by accident.
  d.focus();
  return state.job;
}

/** A "copy:progress" report; ignored unless a copy of this dialog runs. */
export function showProgress(raw: unknown): void {
  if (!state.running) return;
  const p = readProgress(raw);
  state.last = p;
  // The engine clears its pause and stop flags when it starts a job. A button
  // pressed while it was still counting the files is therefore lost there; a
  // report proves the job runs, so the page's wish is sent again.
  if (state.stopped && !state.stopResent) {
    state.stopResent = true;
    CopyCancel().catch(reportError);
  }
  if (!state.stopped && p.paused !== state.paused && state.pauseCalls === 0) sendPause(state.paused);
  setBar(progressPercent(p));
  setLine(progressText(p, state.paused));
}

/** The job has ended: bar full, the result line, Close enabled; it closes itself after dialogHide seconds when it went well. */
export function finishCopyDialog(job: number, text: string, ok: boolean): void {
  if (job !== state.job) return;
  state.running = false;
  setButtons(false);
  setBar(100);
  setLine(`${ok ? "✓" : "⚠"} ${text}`, ok ? "ok" : "bad");
  const d = dialog();
  if (d.open) part<HTMLButtonElement>("button.close").focus();
  const seconds = page.ui.dialogHide;
  if (ok && seconds > 0)
    setTimeout(() => {
      if (job === state.job && !state.running && d.open) d.close();
    }, seconds * 1000);
}

/** The dialog is open and its copy has ended. */
export function copyDialogFinished(): boolean {
  return dialog().open && !state.running;
}

/** A copy of this page is under way. */
export function copyDialogRunning(): boolean {
  return state.running;
}

export function closeCopyDialog(): void {
  if (!state.running && dialog().open) dialog().close();
}

export function wireCopyDialog(): void {
  const d = dialog();
  part("button.close").addEventListener("click", closeCopyDialog);
  part("button.pause").addEventListener("click", () => {
    if (!state.running) return;
    state.paused = !state.paused;
    part("button.pause").textContent = translate(state.paused ? "copy.resume" : "copy.pause");
    sendPause(state.paused);
    if (state.last) setLine(progressText(state.last, state.paused));
  });
  part("button.stop").addEventListener("click", () => {
    if (!state.running || state.stopped) return;
    state.stopped = true;
    part<HTMLButtonElement>("button.stop").disabled = true;
    CopyCancel().catch(reportError);
  });
  // While the copy runs only its own buttons end anything; Escape is refused.
  d.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape" && state.running) ev.preventDefault();
  });
  d.addEventListener("cancel", (ev) => {
    if (state.running) ev.preventDefault();
  });
}
