// Opening session tabs: the connect step with the page's backend, status line
// and key dialog; reopening saved session tabs at start-up; the sidebar's
// saved connections.

import { Connect, GetSavedPassword, ListSessions } from "../bridge/api.gen";
import { translate } from "../i18n";
import type { SavedTab } from "../model/savedtabs";
import { page } from "../model/state";
import { alertError, setStatus } from "../ui/status";
import { openSessionTab, selectTab } from "../workbench/tabs";
import { renderSidebar } from "../sidebar/sidebar";
import { connectStep, type HostKeyQuestion } from "./connectstep";
import { askHostKey } from "./hostkey";
import { openConnectionManagerFor } from "./manager";
import { normalizeSession, normalizeSessions, sessionTabPlan, wantsStoredPassword, type Session } from "./model";

export interface ConnectOptions {
  /** Answers the server-key question without asking (start-up restore declines). */
  confirmHostKey?: (q: HostKeyQuestion) => Promise<boolean>;
}

/** Connect with one retry on network failures, then the key question; the connection id or a rejection with the text to show. */
export function connectSession(session: Session, password: string, options: ConnectOptions = {}): Promise<string> {
  return connectStep(
    {
      connect: (s, p, fp) => Connect(s, p, fp),
      sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
      retrying: () => setStatus(translate("status.retry")),
      confirmHostKey: options.confirmHostKey ?? askHostKey,
    },
    session,
    password,
  );
}

/** The saved sessions as complete records. */
export function savedSessions(): Session[] {
  return normalizeSessions(page.sessions);
}

/** Reads the saved sessions anew; the sidebar follows. A failure keeps the list held. */
export async function refreshSessions(): Promise<Session[]> {
  try {
    page.sessions = normalizeSessions(await ListSessions());
  } catch {
    // The list held stays.
  }
  renderSidebar();
  return savedSessions();
}

/** The stored password of a session when it needs one; "" when there is none or the store fails. */
export async function storedPassword(session: Session): Promise<string> {
  if (!wantsStoredPassword(session)) return "";
  return GetSavedPassword(session.id).catch(() => "");
}

/**
 * Reopens one saved session tab at start-up. A deleted session, a failed
 * connection and an unconfirmed server key are skipped without a word: the
 * user did not ask for this connection just now.
 */
export async function restoreSessionTab(saved: SavedTab): Promise<boolean> {
  const plan = sessionTabPlan(saved, savedSessions());
  if (!plan) return false;
  try {
    const password = await storedPassword(plan.session);
    await openSessionTab(plan.session, password, { localDir: plan.localDir, confirmHostKey: async () => false });
    return true;
  } catch {
    setStatus(translate("status.ready"));
    return false;
  }
}

/**
 * A saved connection clicked in the sidebar: its open tab, a new session tab,
 * or the connection manager when neither a password nor a key is at hand.
 */
export async function openSavedSession(raw: unknown): Promise<void> {
  const session = normalizeSession(raw);
  if (!session) return;
  const open = page.tabs.find((t) => t.connID && t.session.id === session.id);
  if (open) {
    selectTab(open);
    return;
  }
  const password = await storedPassword(session);
  if (!password && !session.keyPath) {
    await openConnectionManagerFor(session.id);
    return;
  }
  try {
    await openSessionTab(session, password);
  } catch (err) {
    void alertError(err);
  }
}
