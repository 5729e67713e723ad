// Opening session tabs: the connect step with the page's backend, status line
// and key dialog, and the sidebar's saved connections.

import { Connect } from "../bridge/api.gen";
import { translate } from "../i18n";
import { page } from "../model/state";
import { alertError, setStatus } from "../ui/status";
import { connectStep } from "./connectstep";
import { askHostKey } from "./hostkey";
import { openConnectionManagerFor } from "./manager";
import { normalizeSession, type Session } from "./model";
import { storedPassword } from "./sessions";
import { tabOpeners } from "./tabslot";

/**
 * Connect with one retry on network failures, then the key question for an
 * unknown or changed server key; the connection id, or a rejection with the
 * text to show. Every way of opening a session goes through here.
 */
export function connectSession(session: Session, password: string): Promise<string> {
  return connectStep(
    {
      connect: (s, p, fp) => Connect(s, p, fp),
      sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
      retrying: () => setStatus(translate("status.retry")),
      confirmHostKey: askHostKey,
    },
    session,
    password,
  );
}

/**
 * The password to log in with: the stored one ("" for a key). A session with
 * neither opens the connection manager instead, and the answer is null.
 */
export async function passwordOrManager(session: Session): Promise<string | null> {
  const password = await storedPassword(session);
  if (password || session.keyPath) return password;
  await openConnectionManagerFor(session.id);
  return null;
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
    tabOpeners.selectTab(open);
    return;
  }
  const password = await passwordOrManager(session);
  if (password === null) return;
  try {
    await tabOpeners.openSessionTab(session, password);
  } catch (err) {
    void alertError(err);
  }
}
