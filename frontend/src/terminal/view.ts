// The terminal panel below the panes: per tab one local and one server
// terminal, the active one of the current tab shown. The backend runs the
// shells; output arrives as "term:data:<id>" events (Base64 of raw bytes) and is
// written into the widget as bytes, never into HTML; keystrokes go back with
// TermInput.

import type { FitAddon } from "@xterm/addon-fit";
import type { IDisposable, Terminal } from "@xterm/xterm";
import { CloseTerminal, OpenLocalTerminal, OpenTerminal, OpenURL, TermAck, TermInput, TermResize, TermShellIdle } from "../bridge/api.gen";
import { on, onPrefix } from "../bridge/runtime";
import { translate } from "../i18n";
import { copyText } from "../interact/clipboard";
import { keyAction } from "../interact/keymap";
import { isLocalSide, page, type Side, type TabState } from "../model/state";
import { DEFAULT_UI, stepTermFont } from "../model/uisettings";
import { droppedEntries, endDrag } from "../panes/drag";
import { byId, el, storageGet, storageSet } from "../ui/dom";
import { onMac } from "../ui/env";
import { reportError, setStatus, errorText } from "../ui/status";
import { terminalColours } from "./palette";
import { cdInput, dropInput, type ShellKind } from "./shellquote";
import { base64ToBytes, bytesToBase64 } from "./bytes";
import { InputQueue } from "./inputqueue";
import { AckQueue } from "./ackqueue";
import { clampHeight, HEIGHT_KEY, parseHeight } from "./panelsize";
import { findInLines, type Hit } from "./find";
import { EarlyOutput } from "./early";

type Kind = "local" | "remote";

/** The terminal widget's code, loaded with the first terminal: most sessions never open one. */
interface Widgets {
  Terminal: typeof import("@xterm/xterm").Terminal;
  FitAddon: typeof import("@xterm/addon-fit").FitAddon;
  WebLinksAddon: typeof import("@xterm/addon-web-links").WebLinksAddon;
}
let widgets: Promise<Widgets> | null = null;

function loadWidgets(): Promise<Widgets> {
  widgets ??= Promise.all([
    import("@xterm/xterm"),
    import("@xterm/addon-fit"),
    import("@xterm/addon-web-links"),
    import("@xterm/xterm/css/xterm.css"),
  ]).then(
    ([xterm, fit, links]) => ({ Terminal: xterm.Terminal, FitAddon: fit.FitAddon, WebLinksAddon: links.WebLinksAddon }),
    (err) => {
      widgets = null; // tried again with the next terminal
      throw err;
    },
  );
  return widgets;
}

interface TermRecord {
  id: string;
  widget: Terminal;
  fit: FitAddon;
  subscriptions: IDisposable[];
  local: boolean;
  /** The folder of a local terminal ("local" when empty), the server's host for a server terminal. */
  title: string;
  container: HTMLElement;
  /** Every shell here is a POSIX one; Windows shells will name their own kind. */
  shell: ShellKind;
  input: InputQueue;
  /** What the widget has drawn, told to the backend, which holds the shell's output back while the page is behind. */
  acks: AckQueue;
  /** A folder to change to that was not typed (a server shell, or a program in the foreground): offered as a button. */
  pendingCd: string;
}

const FONT_FAMILY = 'Menlo, Consolas, "DejaVu Sans Mono", monospace';

let active: TermRecord | null = null;
let saveSettings: () => void = () => {};
/** Terminals by backend id, for the events. */
const byTermId = new Map<string, { tab: TabState; kind: Kind; rec: TermRecord }>();
// Output kept for an id not yet known and then dropped (beyond the early bound) is acknowledged at once.
const early = new EarlyOutput(undefined, (id, bytes) => void TermAck(id, bytes).catch(() => {}));
/** Tabs and kinds whose terminal is being opened, so a second press waits for the first. */
const opening = new Set<string>();

function records(tab: TabState): Partial<Record<Kind, TermRecord>> {
  return tab.terms as Partial<Record<Kind, TermRecord>>;
}

function colours() {
  const style = getComputedStyle(document.documentElement);
  const v = (name: string) => style.getPropertyValue(`--${name}`);
  return terminalColours({ bg: v("bg"), fg: v("fg"), accent: v("accent"), sel: v("sel") });
}

const encoder = new TextEncoder();

function send(rec: TermRecord, text: string): void {
  rec.input.push(encoder.encode(text));
}

/** Fits the widget to its container and tells the shell the size; failures are ignored. */
function fitAndResize(rec: TermRecord): void {
  try {
    rec.fit.fit();
  } catch {
    return;
  }
  TermResize(rec.id, rec.widget.cols, rec.widget.rows).catch(() => {});
}

/** The page's own keys that act while a terminal has the focus: the widget leaves them alone. */
function pageKey(ev: KeyboardEvent): boolean {
  const action = keyAction(ev, {
    mac: onMac,
    inField: true,
    terminalOpen: true,
    viewerOpen: false,
    dialogOpen: false,
    hasTab: true,
    hasPanes: false,
    hasCurrent: true,
    currentIsFile: false,
    tiles: false,
    searching: false,
  });
  return action !== null && (action.do === "terminalToggle" || action.do === "font" || action.do === "copyPath");
}

function createRecord(lib: Widgets, id: string, local: boolean, title: string): TermRecord {
  const container = el("div", "term-box");
  container.hidden = true;
  byId("termBody").append(container);
  const widget = new lib.Terminal({
    fontSize: page.ui.term,
    fontFamily: FONT_FAMILY,
    cursorBlink: true,
    scrollback: 5000,
    theme: colours(),
  });
  const fit = new lib.FitAddon();
  widget.loadAddon(fit);
  widget.loadAddon(new lib.WebLinksAddon((_ev, uri) => void OpenURL(uri).catch(reportError)));
  widget.attachCustomKeyEventHandler((ev) => {
    if (ev.type !== "keydown") return !pageKey(ev);
    if (pageKey(ev)) return false;
    if (!onMac && ev.ctrlKey && ev.shiftKey && !ev.altKey && ev.code === "KeyF") {
      openFind();
      return false;
    }
    // Copy with Ctrl+Shift+C (Ctrl+C stays the interrupt); Ctrl+Shift+V pastes through the browser's own paste.
    if (!onMac && ev.ctrlKey && ev.shiftKey && !ev.altKey && ev.code === "KeyC") {
      const text = widget.getSelection();
      if (text) void copyText(text).catch(() => {});
      return false;
    }
    return true;
  });
  widget.open(container);
  const input = new InputQueue((bytes) => TermInput(id, bytesToBase64(bytes)));
  const acks = new AckQueue((bytes) => TermAck(id, bytes));
  const rec: TermRecord = { id, widget, fit, subscriptions: [], local, title, container, shell: "posix", input, acks, pendingCd: "" };
  rec.subscriptions.push(widget.onData((text) => send(rec, text)));
  // Mouse reports in the old X10 form arrive as bytes in a string.
  rec.subscriptions.push(widget.onBinary((bin) => input.push(Uint8Array.from(bin, (c) => c.charCodeAt(0) & 0xff))));
  return rec;
}

function writeOutput(rec: TermRecord, data: unknown): void {
  if (typeof data !== "string") return;
  let bytes: Uint8Array;
  try {
    bytes = base64ToBytes(data);
  } catch {
    // A broken chunk is dropped; the next one still shows. Its size is not known.
    return;
  }
  try {
    // Acknowledged once the widget has taken it in, not when it arrived.
    rec.widget.write(bytes, () => rec.acks.add(bytes.length));
  } catch {
    rec.acks.add(bytes.length);
  }
}

export async function openTerminal(tab: TabState | null = page.current, sideArg?: Side): Promise<void> {
  if (!tab) return;
  const side: Side = sideArg ?? tab.focus ?? (tab.connID ? "remote" : "local");
  const local = isLocalSide(tab, side);
  const kind: Kind = local ? "local" : "remote";
  const folder = local && side === "local" ? tab.local.dir : tab.remote.dir;
  const existing = records(tab)[kind];
  if (existing) {
    tab.activeTermKind = kind;
    if (folder) await offerCd(existing, folder);
    showTabTerminal(tab);
    return;
  }
  const key = `${tab.id}:${kind}`;
  if (opening.has(key)) return;
  if (!local && !tab.connID) {
    reportError(translate("term.remoteOnly"));
    return;
  }
  opening.add(key);
  setStatus(translate("term.opening"));
  let id = "";
  const lib = loadWidgets();
  lib.catch(() => undefined); // reported below, once the shell has started
  try {
    id = local ? await OpenLocalTerminal(folder) : await OpenTerminal(tab.connID);
    const loaded = await lib.catch(async (err) => {
      await CloseTerminal(id).catch(() => {});
      throw err;
    });
    if (!page.tabs.includes(tab)) {
      // The tab closed while its terminal started.
      early.forget(id);
      await CloseTerminal(id).catch(() => {});
      return;
    }
    const title = local ? folder || translate("term.local") : tab.session.host || tab.session.name;
    const rec = createRecord(loaded, id, local, title);
    records(tab)[kind] = rec;
    byTermId.set(id, { tab, kind, rec });
    tab.activeTermKind = kind;
    setStatus("");
    showTabTerminal(tab);
    const pending = early.take(id);
    for (const chunk of pending.chunks) writeOutput(rec, chunk);
    if (pending.exited) {
      closeTerminal(tab, kind, true);
      return;
    }
    // A server shell is never typed into for the user: the change of folder is offered.
    if (!local && folder) {
      rec.pendingCd = folder;
      showCdButton();
    }
  } catch (err) {
    if (id) early.forget(id);
    reportError(translate("term.error", { msg: errorText(err) }));
  } finally {
    opening.delete(key);
  }
}

/**
 * The change of folder for "⌨" on a terminal that runs: typed into a local shell
 * only while the shell itself has the terminal (never into an editor, a pager or a
 * database prompt); otherwise, and always for a server shell, offered as a button.
 */
async function offerCd(rec: TermRecord, folder: string): Promise<void> {
  const idle = rec.local ? await TermShellIdle(rec.id).catch(() => false) : false;
  if (idle) {
    rec.pendingCd = "";
    send(rec, cdInput(rec.shell, folder));
  } else {
    rec.pendingCd = folder;
    if (rec.local) setStatus(translate("term.busy"));
  }
  showCdButton();
}

function showCdButton(): void {
  const btn = byId<HTMLButtonElement>("termCd");
  const folder = active?.pendingCd ?? "";
  btn.hidden = !folder;
  btn.textContent = folder ? `cd ${folder}` : "";
  btn.title = translate("term.cdTip");
}

export function showTabTerminal(tab: TabState): void {
  const panel = byId("termPanel");
  const rec = records(tab)[tab.activeTermKind as Kind];
  if (!rec) {
    active = null;
    panel.hidden = true;
    byId("work").classList.remove("term-open");
    return;
  }
  for (const box of byId("termBody").children) (box as HTMLElement).hidden = box !== rec.container;
  active = rec;
  showCdButton();
  byId("termTitle").textContent = translate("term.title", { host: rec.title });
  panel.hidden = false;
  byId("work").classList.add("term-open");
  requestAnimationFrame(() => {
    if (active !== rec) return;
    fitAndResize(rec);
    rec.widget.focus();
  });
}

export function closeTerminal(tab: TabState, kind: Kind, ended: boolean): void {
  const recs = records(tab);
  const rec = recs[kind];
  if (!rec) {
    if (page.current === tab) showTabTerminal(tab);
    return;
  }
  byTermId.delete(rec.id);
  for (const s of rec.subscriptions) {
    try {
      s.dispose();
    } catch {
      // nothing to keep
    }
  }
  if (!ended) CloseTerminal(rec.id).catch(() => {});
  try {
    rec.widget.dispose();
  } catch {
    // nothing to keep
  }
  rec.container.remove();
  delete recs[kind];
  if (active === rec) active = null;
  if (tab.activeTermKind === kind) tab.activeTermKind = (Object.keys(recs)[0] as Kind | undefined) ?? "";
  if (ended) setStatus(translate("term.closed"));
  if (page.current === tab) showTabTerminal(tab);
}

export function closeTabTerminals(tab: TabState): void {
  for (const kind of Object.keys(records(tab)) as Kind[]) closeTerminal(tab, kind, false);
}

/** Ctrl+`: closes the shown terminal while the panel is open, else opens one for the focused pane. */
export function toggleTerminal(tab: TabState): void {
  if (terminalOpen() && page.current === tab && tab.activeTermKind) closeTerminal(tab, tab.activeTermKind as Kind, false);
  else void openTerminal(tab);
}

export function terminalOpen(): boolean {
  return !byId("termPanel").hidden;
}

/** The panel is open and has the keyboard focus: the panes' keys then stay with the terminal. */
export function terminalFocused(): boolean {
  return terminalOpen() && byId("termPanel").contains(document.activeElement);
}

let lastHit: Hit | null = null;

/** Ctrl+Shift+F: the search box in the panel's head. */
function openFind(): void {
  const box = byId<HTMLInputElement>("termFind");
  box.hidden = false;
  box.select();
  box.focus();
  lastHit = null;
}

/** The next match in the shown terminal's scroll-back, selected and scrolled to. */
function findNext(up: boolean): void {
  const rec = active;
  const query = byId<HTMLInputElement>("termFind").value;
  if (!rec) return;
  const buf = rec.widget.buffer.active;
  const hit = findInLines((row) => buf.getLine(row)?.translateToString(true) ?? "", buf.length, query, lastHit, up);
  lastHit = hit;
  if (!hit) {
    rec.widget.clearSelection();
    return;
  }
  rec.widget.select(hit.col, hit.row, query.length);
  rec.widget.scrollToLine(Math.max(0, hit.row - Math.floor(rec.widget.rows / 2)));
}

function wireFind(): void {
  const box = byId<HTMLInputElement>("termFind");
  box.placeholder = translate("term.find");
  box.addEventListener("input", () => (lastHit = null));
  box.addEventListener("keydown", (ev) => {
    ev.stopPropagation();
    if (ev.key === "Enter") {
      ev.preventDefault();
      findNext(!ev.shiftKey);
    } else if (ev.key === "Escape") {
      ev.preventDefault();
      box.hidden = true;
      active?.widget.focus();
    }
  });
}

/** The panel's top edge drags its height, which is kept for the next start. */
function wireResize(): void {
  const panel = byId("termPanel");
  const grip = el("div", "term-grip");
  panel.prepend(grip);
  const stored = parseHeight(storageGet(HEIGHT_KEY));
  if (stored !== null) panel.style.height = `${clampHeight(stored, window.innerHeight)}px`;
  grip.addEventListener("pointerdown", (ev) => {
    ev.preventDefault();
    grip.setPointerCapture(ev.pointerId);
    const startY = ev.clientY;
    const startH = panel.getBoundingClientRect().height;
    const move = (e: PointerEvent) => {
      panel.style.height = `${clampHeight(startH + (startY - e.clientY), window.innerHeight)}px`;
    };
    const up = () => {
      grip.removeEventListener("pointermove", move);
      grip.removeEventListener("pointerup", up);
      grip.removeEventListener("pointercancel", up);
      storageSet(HEIGHT_KEY, String(Math.round(panel.getBoundingClientRect().height)));
    };
    grip.addEventListener("pointermove", move);
    grip.addEventListener("pointerup", up);
    grip.addEventListener("pointercancel", up);
  });
}

export function zoomTerminal(step: 1 | -1 | 0): void {
  page.ui.term = step === 0 ? DEFAULT_UI.term : stepTermFont(page.ui.term, step);
  if (active) {
    active.widget.options.fontSize = page.ui.term;
    fitAndResize(active);
  }
  saveSettings();
}

function recolour(): void {
  const theme = colours();
  for (const { rec } of byTermId.values()) rec.widget.options.theme = theme;
}

function wireDrops(): void {
  const body = byId("termBody");
  body.addEventListener("dragover", (ev) => {
    if (!active) return;
    ev.preventDefault();
    if (ev.dataTransfer) ev.dataTransfer.dropEffect = "copy";
  });
  body.addEventListener("drop", (ev) => {
    if (!active) return;
    ev.preventDefault();
    const paths = droppedEntries(ev.dataTransfer).map((e) => e.path);
    endDrag(false);
    typePaths(paths);
  });
  // Files dragged in from the desktop arrive as an event with window coordinates.
  on("files:dropped", (x: number, y: number, paths: unknown) => {
    if (!active || !Array.isArray(paths) || !overBody(Number(x), Number(y))) return;
    typePaths(paths.filter((p): p is string => typeof p === "string" && p !== ""));
  });
}

function typePaths(paths: string[]): void {
  if (!active || paths.length === 0) return;
  send(active, dropInput(active.shell, paths));
  active.widget.focus();
}

/** The drop point may be in device pixels or in page pixels, depending on the window system. */
function overBody(x: number, y: number): boolean {
  const r = byId("termBody").getBoundingClientRect();
  const scale = window.devicePixelRatio || 1;
  return [[x / scale, y / scale], [x, y]].some(([px, py]) => px >= r.left && px < r.right && py >= r.top && py < r.bottom);
}

/** Wires the panel's buttons, the events, theme changes and size changes. */
export function wireTerminals(options: { saveSettings: () => void }): void {
  saveSettings = options.saveSettings;
  const shortcut = onMac ? "⌘" : "Ctrl+";
  byId("termZoomOut").title = `Zoom out (${shortcut}−)`;
  byId("termZoomIn").title = `Zoom in (${shortcut}+)`;
  byId("termClose").title = `${translate("btn.close")} (Ctrl+\`)`;
  byId("termCd").addEventListener("click", () => {
    if (!active?.pendingCd) return;
    send(active, cdInput(active.shell, active.pendingCd));
    active.pendingCd = "";
    showCdButton();
    active.widget.focus();
  });
  wireResize();
  wireFind();
  byId("termZoomOut").addEventListener("click", () => zoomTerminal(-1));
  byId("termZoomIn").addEventListener("click", () => zoomTerminal(1));
  byId("termClose").addEventListener("click", () => {
    const tab = page.current;
    if (tab && tab.activeTermKind) closeTerminal(tab, tab.activeTermKind as Kind, false);
  });
  wireDrops();

  early.listen(onPrefix, {
    data: (id, payload) => {
      const known = byTermId.get(id);
      if (!known) return false;
      writeOutput(known.rec, payload);
      return true;
    },
    exit: (id) => {
      const known = byTermId.get(id);
      if (!known) return false;
      closeTerminal(known.tab, known.kind, true);
      return true;
    },
  });

  new MutationObserver(recolour).observe(document.documentElement, { attributes: true, attributeFilter: ["style", "data-theme", "class"] });
  // Every change of the panel's size (the window, the zoom of the page) reaches the shell.
  new ResizeObserver(() => {
    if (active) fitAndResize(active);
  }).observe(byId("termBody"));
}
