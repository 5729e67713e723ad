// The terminal panel below the panes: per tab any number of local and server
// terminals in a strip at the panel's head, the chosen one of the current tab
// shown. The backend runs the shells; output arrives as "term:data:<id>" events
// (Base64 of raw bytes) and is written into the widget as bytes, never into HTML;
// keystrokes go back with TermInput.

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
import { afterClose, stepTerm, stripLabel } from "./strip";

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
  kind: Kind;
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
const byTermId = new Map<string, { tab: TabState; rec: TermRecord }>();
// Output kept for an id not yet known and then dropped (beyond the early bound) is acknowledged at once.
const early = new EarlyOutput(undefined, (id, bytes) => void TermAck(id, bytes).catch(() => {}));
/** Tabs and kinds whose terminal is being opened, so a second press waits for the first. */
const opening = new Set<string>();

function records(tab: TabState): TermRecord[] {
  return tab.terms as TermRecord[];
}

function shownRecord(tab: TabState): TermRecord | undefined {
  return records(tab).find((r) => r.id === tab.activeTerm);
}

/** The terminal "⌨" types into: the shown one when it is of the kind, else the newest of the kind. */
function reusable(tab: TabState, kind: Kind): TermRecord | undefined {
  const shown = shownRecord(tab);
  if (shown?.kind === kind) return shown;
  return records(tab).filter((r) => r.kind === kind).pop();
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

/**
 * The strip's keys inside a terminal: a new terminal (Ctrl+Shift+T, ⇧⌘T on a Mac)
 * and the previous or next one (Ctrl+PageUp, Ctrl+PageDown). True when taken.
 */
function stripKey(tab: TabState, ev: KeyboardEvent): boolean {
  const mod = onMac ? ev.metaKey && !ev.ctrlKey : ev.ctrlKey && !ev.metaKey;
  if (mod && ev.shiftKey && !ev.altKey && ev.code === "KeyT") {
    ev.preventDefault();
    void newTerminal(tab);
    return true;
  }
  if (ev.ctrlKey && !ev.shiftKey && !ev.altKey && !ev.metaKey && (ev.key === "PageUp" || ev.key === "PageDown")) {
    ev.preventDefault();
    const ids = records(tab).map((r) => r.id);
    if (ids.length > 1) showTerminal(tab, stepTerm(ids, tab.activeTerm, ev.key === "PageUp" ? -1 : 1), "widget");
    return true;
  }
  return false;
}

function createRecord(lib: Widgets, id: string, kind: Kind, title: string): TermRecord {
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
    const held = byTermId.get(id);
    if (held && stripKey(held.tab, ev)) return false;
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
  const rec: TermRecord = {
    id,
    kind,
    widget,
    fit,
    subscriptions: [],
    local: kind === "local",
    title,
    container,
    shell: "posix",
    input,
    acks,
    pendingCd: "",
  };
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

/**
 * "⌨" on a pane: a terminal of the pane's kind in its folder. One that runs is
 * reused (the change of folder typed or offered), unless `fresh` asks for a new one.
 */
export async function openTerminal(tab: TabState | null = page.current, sideArg?: Side, fresh = false): Promise<void> {
  if (!tab) return;
  const side: Side = sideArg ?? tab.focus ?? (tab.connID ? "remote" : "local");
  const local = isLocalSide(tab, side);
  const kind: Kind = local ? "local" : "remote";
  const folder = local && side === "local" ? tab.local.dir : tab.remote.dir;
  const existing = fresh ? undefined : reusable(tab, kind);
  if (existing) {
    tab.activeTerm = existing.id;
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
    const rec = createRecord(loaded, id, kind, title);
    records(tab).push(rec);
    byTermId.set(id, { tab, rec });
    tab.activeTerm = id;
    setStatus("");
    showTabTerminal(tab);
    const pending = early.take(id);
    for (const chunk of pending.chunks) writeOutput(rec, chunk);
    if (pending.exited) {
      closeTerminal(tab, id, true);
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

/** A new terminal beside the others: of the shown one's kind (else the focused pane's), in its pane's folder. */
async function newTerminal(tab: TabState): Promise<void> {
  const focus: Side = tab.focus ?? (tab.connID ? "remote" : "local");
  const shown = shownRecord(tab);
  const side = !shown || isLocalSide(tab, focus) === shown.local ? focus : focus === "local" ? "remote" : "local";
  await openTerminal(tab, side, true);
}

/** Shows the tab's terminal `id`; the keyboard goes to it, or stays in the strip when it was used there. */
function showTerminal(tab: TabState, id: string, focus: "widget" | "strip"): void {
  tab.activeTerm = id;
  if (page.current === tab) showPanel(tab, focus);
}

export function showTabTerminal(tab: TabState): void {
  showPanel(tab, "widget");
}

function showPanel(tab: TabState, focus: "widget" | "strip"): void {
  const panel = byId("termPanel");
  const rec = shownRecord(tab) ?? records(tab)[0];
  renderStrip(tab, rec);
  if (!rec) {
    active = null;
    panel.hidden = true;
    byId("work").classList.remove("term-open");
    return;
  }
  tab.activeTerm = rec.id;
  for (const box of byId("termBody").children) (box as HTMLElement).hidden = box !== rec.container;
  active = rec;
  lastHit = null;
  showCdButton();
  byId("termTitle").textContent = translate("term.title", { host: rec.title });
  panel.hidden = false;
  byId("work").classList.add("term-open");
  if (focus === "strip") byId("termTabs").querySelector<HTMLElement>(`[data-term="${rec.id}"]`)?.focus();
  requestAnimationFrame(() => {
    if (active !== rec) return;
    fitAndResize(rec);
    if (focus === "widget") rec.widget.focus();
  });
}

/** The strip: one entry per terminal (its number and folder or host, and a close button), then "+". */
function renderStrip(tab: TabState, shown: TermRecord | undefined): void {
  const strip = byId("termTabs");
  strip.replaceChildren(
    ...records(tab).map((rec, i) => {
      const item = el("span", "term-tab");
      item.classList.toggle("shown", rec === shown);
      const name = el("button", "term-tab-name", `${i + 1} ${stripLabel(rec.title)}`);
      name.setAttribute("role", "tab");
      name.setAttribute("aria-selected", String(rec === shown));
      name.tabIndex = rec === shown ? 0 : -1;
      name.dataset.term = rec.id;
      name.title = rec.title;
      name.addEventListener("click", () => showTerminal(tab, rec.id, "widget"));
      const close = el("button", "term-tab-close", "×");
      close.tabIndex = -1;
      close.title = translate("term.closeOne");
      close.setAttribute("aria-label", translate("term.closeOne"));
      close.addEventListener("click", () => closeTerminal(tab, rec.id, false));
      item.append(name, close);
      return item;
    }),
  );
}

/** Arrow keys, Home and End move through the strip (the terminal follows); Delete closes; Escape goes back to the terminal. */
function wireStrip(): void {
  const strip = byId("termTabs");
  strip.setAttribute("role", "tablist");
  strip.setAttribute("aria-label", translate("term.tabs"));
  strip.title = translate("term.tabs");
  strip.addEventListener("keydown", (ev) => {
    const tab = page.current;
    const id = (ev.target as HTMLElement).dataset?.term;
    if (!tab || !id) return;
    const ids = records(tab).map((r) => r.id);
    const to: Record<string, () => string> = {
      ArrowLeft: () => stepTerm(ids, id, -1),
      ArrowRight: () => stepTerm(ids, id, 1),
      Home: () => ids[0],
      End: () => ids[ids.length - 1],
    };
    if (to[ev.key]) {
      ev.preventDefault();
      showTerminal(tab, to[ev.key](), "strip");
    } else if (ev.key === "Delete") {
      ev.preventDefault();
      closeTerminal(tab, id, false, "strip");
    } else if (ev.key === "Escape") {
      ev.preventDefault();
      ev.stopPropagation();
      active?.widget.focus();
    }
  });
  const add = byId("termNew");
  add.title = translate("term.new");
  add.setAttribute("aria-label", translate("term.new"));
  add.addEventListener("click", () => {
    if (page.current) void newTerminal(page.current);
  });
}

export function closeTerminal(tab: TabState, id: string, ended: boolean, focus: "widget" | "strip" = "widget"): void {
  const recs = records(tab);
  const rec = recs.find((r) => r.id === id);
  if (!rec) {
    if (page.current === tab) showTabTerminal(tab);
    return;
  }
  const ids = recs.map((r) => r.id);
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
  recs.splice(recs.indexOf(rec), 1);
  if (active === rec) active = null;
  tab.activeTerm = afterClose(ids, id, tab.activeTerm);
  if (ended) setStatus(translate("term.closed"));
  if (page.current === tab) showPanel(tab, focus === "strip" && recs.length > 0 ? "strip" : "widget");
}

export function closeTabTerminals(tab: TabState): void {
  for (const rec of [...records(tab)]) closeTerminal(tab, rec.id, false);
}

/** Ctrl+`: closes the shown terminal while the panel is open, else opens one for the focused pane. */
export function toggleTerminal(tab: TabState): void {
  if (terminalOpen() && page.current === tab && tab.activeTerm) closeTerminal(tab, tab.activeTerm, false);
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
  // Every terminal takes the size; the hidden ones are fitted when shown.
  for (const { rec } of byTermId.values()) rec.widget.options.fontSize = page.ui.term;
  if (active) fitAndResize(active);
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
    if (tab && tab.activeTerm) closeTerminal(tab, tab.activeTerm, false);
  });
  wireStrip();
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
      closeTerminal(known.tab, id, true);
      return true;
    },
  });

  new MutationObserver(recolour).observe(document.documentElement, { attributes: true, attributeFilter: ["style", "data-theme", "class"] });
  // Every change of the panel's size (the window, the zoom of the page) reaches the shell.
  new ResizeObserver(() => {
    if (active) fitAndResize(active);
  }).observe(byId("termBody"));
}
