// The connection manager: saved sessions at the left, the session form at the
// right. Every login saves the form first, so a connection opened from here
// always exists as a saved session afterwards.

import "./connect.css";
import {
  DeleteSession,
  GetSavedPassword,
  ImportWinSCP,
  ListSessions,
  PickLocalFile,
  PickWinSCPIni,
  SaveSession,
} from "../bridge/api.gen";
import { translate } from "../i18n";
import { askConfirm } from "../ui/dialogs";
import { byId, el } from "../ui/dom";
import { LatestOnly } from "../ui/latest";
import { page } from "../model/state";
import { errorText, reportError, reportOk, setStatus } from "../ui/status";
import {
  formSession,
  formValues,
  loginProblem,
  normalizeSession,
  normalizeSessions,
  sessionSubtitle,
  sessionTooltip,
  storedDespiteFailure,
  wantsStoredPassword,
  type FormValues,
  type Session,
} from "./model";
import { refreshSessions, savedSessions } from "./sessions";
import { tabOpeners } from "./tabslot";

/** The session shown in the form; "" for a new one. */
let selectedId = "";
/** A stored password that arrives after another session was chosen must not land in its form. */
const passwordFill = new LatestOnly();
let loggingIn = false;

const dialog = () => byId<HTMLDialogElement>("connDialog");
const form = () => byId<HTMLFormElement>("lmForm");
const field = (name: keyof FormValues | "password") => form().elements.namedItem(name) as HTMLInputElement;

/** Refreshes the sessions, selects the first when none is, fills the form and shows the manager. */
export async function openConnectionManager(): Promise<void> {
  await openManager(null);
}

/** The manager with one saved session selected. */
export async function openConnectionManagerFor(sessionId: string): Promise<void> {
  await openManager(sessionId);
}

export function closeConnectionManager(): void {
  if (dialog().open) dialog().close();
}

async function openManager(select: string | null): Promise<void> {
  const sessions = await refreshSessions();
  if (select !== null) selectedId = select;
  if (selectedId && !sessions.some((s) => s.id === selectedId)) selectedId = "";
  if (!selectedId && sessions.length) selectedId = sessions[0].id;
  renderList(sessions);
  fillForm(sessions.find((s) => s.id === selectedId) ?? null);
  showError("");
  const settings = document.getElementById("btnSettings") as HTMLButtonElement | null;
  byId<HTMLButtonElement>("lmSettings").disabled = !settings || settings.disabled;
  if (!dialog().open) dialog().showModal();
}

function renderList(sessions: readonly Session[]): void {
  const items = sessions.map((s) => {
    const item = el("div", "lm-item");
    item.dataset.id = s.id;
    item.tabIndex = 0;
    item.setAttribute("role", "option");
    item.title = sessionTooltip(s);
    item.append(el("b", "", s.name), el("div", "sub", sessionSubtitle(s)));
    item.addEventListener("click", () => select(s));
    item.addEventListener("dblclick", () => {
      select(s);
      void logIn(s, "");
    });
    item.addEventListener("keydown", (ev) => {
      if (ev.key !== "Enter") return;
      ev.preventDefault();
      select(s);
      void logIn(s, "");
    });
    return item;
  });
  byId("lmList").replaceChildren(...items);
  markSelected();
}

/** Highlights the selected item in place: a re-render between the clicks of a double-click would lose it. */
function markSelected(): void {
  for (const item of byId("lmList").querySelectorAll<HTMLElement>(".lm-item")) {
    const on = item.dataset.id === selectedId;
    item.classList.toggle("sel", on);
    item.setAttribute("aria-selected", String(on));
  }
}

function select(s: Session): void {
  selectedId = s.id;
  markSelected();
  fillForm(s);
  showError("");
}

function fillForm(s: Session | null): void {
  form().reset();
  const v = formValues(s);
  for (const key of ["name", "host", "port", "user", "remotePath", "keyPath"] as const) field(key).value = v[key];
  field("savePass").checked = v.savePass;
  field("password").value = "";
  const isLatest = passwordFill.begin();
  if (!s?.id) return;
  GetSavedPassword(s.id)
    .then((pw) => {
      // Typing into the field meanwhile wins over the stored text.
      if (pw && isLatest() && field("password").value === "") field("password").value = pw;
    })
    .catch(() => {});
}

/** The form's session, or null after the form has shown its own hints. */
function readForm(): Session | null {
  if (!form().reportValidity()) return null;
  const values: FormValues = {
    name: field("name").value,
    host: field("host").value,
    port: field("port").value,
    user: field("user").value,
    remotePath: field("remotePath").value,
    keyPath: field("keyPath").value,
    savePass: field("savePass").checked,
  };
  return formSession(values, selectedId);
}

function showError(text: string): void {
  const line = byId("lmError");
  line.textContent = text;
  line.hidden = !text;
}

/**
 * SaveSession, and the session as stored. The backend writes the list before
 * it stores the password; when only the password could not be stored, the
 * session still counts as saved and the failure comes back as a warning.
 */
async function storeSession(session: Session, password: string): Promise<{ saved: Session; warning: string }> {
  const before = session.id ? [] : normalizeSessions(await ListSessions().catch(() => page.sessions));
  try {
    const saved = normalizeSession(await SaveSession(session, password));
    if (!saved) throw new Error(translate("err.connFail"));
    await refreshSessions();
    return { saved, warning: "" };
  } catch (err) {
    const stored = storedDespiteFailure(session, before, await refreshSessions());
    if (!stored) throw err;
    return { saved: stored, warning: errorText(err) };
  }
}

async function save(): Promise<void> {
  const session = readForm();
  if (!session) return;
  showError("");
  try {
    const { saved, warning } = await storeSession(session, field("password").value);
    selectedId = saved.id;
    renderList(savedSessions());
    if (warning) {
      showError(warning);
      reportError(warning);
    } else reportOk(translate("status.saved"));
  } catch (err) {
    showError(errorText(err));
    reportError(err);
  }
}

/** Logs in with a session (from the form, or a saved one as it is) and a password ("" = the stored one). */
async function logIn(session: Session, password: string): Promise<void> {
  if (loggingIn) return;
  loggingIn = true;
  byId<HTMLButtonElement>("lmLogin").disabled = true;
  try {
    showError("");
    const problem = loginProblem(session);
    if (problem) {
      showError(translate(problem));
      return;
    }
    if (!password && wantsStoredPassword(session)) password = await GetSavedPassword(session.id).catch(() => "");
    let stored: { saved: Session; warning: string };
    try {
      stored = await storeSession(session, password);
    } catch (err) {
      showError(errorText(err));
      reportError(err);
      return;
    }
    const { saved, warning } = stored;
    selectedId = saved.id;
    renderList(savedSessions());
    if (warning) showError(warning);
    try {
      await tabOpeners.openSessionTab(saved, password);
      closeConnectionManager();
      // The tab is open; what could not be stored must still be seen.
      if (warning) reportError(warning);
    } catch (err) {
      showError([warning, errorText(err)].filter(Boolean).join("\n"));
      reportError(err);
    }
  } finally {
    loggingIn = false;
    byId<HTMLButtonElement>("lmLogin").disabled = false;
  }
}

async function deleteSelected(): Promise<void> {
  const session = savedSessions().find((s) => s.id === selectedId);
  if (!session) return;
  if (!(await askConfirm(translate("confirm.delConn", { name: session.name })))) return;
  try {
    await DeleteSession(session.id);
    selectedId = "";
    await openManager(null);
    reportOk(translate("status.connDeleted"));
  } catch (err) {
    showError(errorText(err));
    reportError(err);
  }
}

async function importWinSCP(): Promise<void> {
  try {
    const path = await PickWinSCPIni();
    if (!path) return;
    const n = await ImportWinSCP(path);
    await openManager(null);
    reportOk(translate("status.imported", { n }));
  } catch (err) {
    showError(errorText(err));
    reportError(err);
  }
}

async function pickKey(): Promise<void> {
  try {
    const path = await PickLocalFile(translate("f.key"));
    if (path) field("keyPath").value = path;
  } catch (err) {
    showError(errorText(err));
  }
}

function newSession(): void {
  selectedId = "";
  fillForm(null);
  markSelected();
  showError("");
  field("name").focus();
}

function closeManager(): void {
  if (page.tabs.length > 0) {
    dialog().close();
    return;
  }
  const text = translate("err.openFirst");
  setStatus(text, "err");
  showError(text);
}

export function wireConnectionManager(): void {
  const d = dialog();
  byId("lmNew").addEventListener("click", newSession);
  byId("lmDelete").addEventListener("click", () => void deleteSelected());
  byId("lmImport").addEventListener("click", () => void importWinSCP());
  byId("lmSettings").addEventListener("click", () => byId("btnSettings").click());
  byId("lmLocal").addEventListener("click", () => void tabOpeners.openLocalTab("", "", false));
  byId("lmPickKey").addEventListener("click", () => void pickKey());
  byId("lmSave").addEventListener("click", () => void save());
  byId("lmClose").addEventListener("click", closeManager);
  form().addEventListener("submit", (ev) => {
    ev.preventDefault();
    const session = readForm();
    if (session) void logIn(session, field("password").value);
  });
  // With no tab open there is nothing behind the manager to return to.
  d.addEventListener("cancel", (ev) => {
    if (page.tabs.length === 0) ev.preventDefault();
  });
  d.addEventListener("close", () => {
    setTimeout(() => {
      if (!d.open && page.tabs.length === 0) d.showModal();
    }, 0);
  });
}
