// Saved sessions as the page handles them, decided without the DOM: reading
// the backend's answers, the session form, list texts, and which password a
// connection attempt needs.

import type { Session } from "../bridge/api.gen";
import type { SavedTab } from "../model/savedtabs";

export type { Session };

const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** A session from the backend with every field present; null for anything without an id. */
export function normalizeSession(raw: unknown): Session | null {
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  const id = str(r.id);
  if (!id) return null;
  const port = typeof r.port === "number" && Number.isInteger(r.port) && r.port >= 0 && r.port <= 65535 ? r.port : 0;
  return {
    id,
    name: str(r.name),
    host: str(r.host),
    port,
    user: str(r.user),
    remotePath: str(r.remotePath),
    keyPath: str(r.keyPath),
    savePass: r.savePass === true,
    bookmarks: Array.isArray(r.bookmarks) ? r.bookmarks.filter((b): b is string => typeof b === "string") : [],
  };
}

export function normalizeSessions(raw: unknown): Session[] {
  if (!Array.isArray(raw)) return [];
  return raw.map(normalizeSession).filter((s): s is Session => s !== null);
}

/**
 * The port field: empty means the default (0, dialled as 22), a whole number
 * from 1 to 65535 is taken as it is; anything else is not a port (null).
 */
export function parsePort(text: string): number | null {
  const t = text.trim();
  if (t === "") return 0;
  if (!/^\d{1,5}$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : null;
}

export interface FormValues {
  name: string;
  host: string;
  port: string;
  user: string;
  remotePath: string;
  keyPath: string;
  savePass: boolean;
}

/**
 * The session the form describes, with the selected id ("" for a new one).
 * Bookmarks are left empty: the backend keeps the stored ones. Null when the
 * port is not a port.
 */
export function formSession(values: FormValues, selectedId: string): Session | null {
  const port = parsePort(values.port);
  if (port === null) return null;
  return {
    id: selectedId,
    name: values.name.trim(),
    host: values.host.trim(),
    port,
    user: values.user.trim(),
    remotePath: values.remotePath.trim(),
    keyPath: values.keyPath.trim(),
    savePass: values.savePass,
    bookmarks: [],
  };
}

/** The form's fields for a session; a new form asks for port 22. */
export function formValues(s: Session | null): FormValues {
  if (!s) return { name: "", host: "", port: "22", user: "", remotePath: "", keyPath: "", savePass: false };
  return {
    name: s.name,
    host: s.host,
    port: String(s.port || 22),
    user: s.user,
    remotePath: s.remotePath,
    keyPath: s.keyPath,
    savePass: s.savePass,
  };
}

/** The message key of what keeps a session from logging in, or null. */
export function loginProblem(s: Pick<Session, "host" | "user">): string | null {
  return s.host.trim() && s.user.trim() ? null : "err.hostUser";
}

/** Second line of a list item: user@host, and " · " with the remote path when one is set. */
export function sessionSubtitle(s: Session): string {
  const base = `${s.user}@${s.host}`;
  return s.remotePath ? `${base} · ${s.remotePath}` : base;
}

/** Tooltip of a list item: user@host:port, and the remote path on a line of its own. */
export function sessionTooltip(s: Session): string {
  const base = `${s.user}@${s.host}:${s.port || 22}`;
  return s.remotePath ? `${base}\n${s.remotePath}` : base;
}

/**
 * Whether an attempt without a typed password should look up the stored one.
 * A session without a key needs its password. A session with a key needs
 * none, unless a secret was stored for it: then that is the key's passphrase.
 */
export function wantsStoredPassword(s: Pick<Session, "id" | "keyPath" | "savePass">): boolean {
  return !!s.id && (!s.keyPath || s.savePass);
}

/**
 * After SaveSession failed: the session as it was nevertheless stored (the
 * list is written before the password goes to the credential store), or
 * null when the list does not hold what was sent. A session with an id is
 * looked up by it; a new one is the last session whose id was not in the
 * list before.
 */
export function storedDespiteFailure(sent: Session, before: readonly Session[], after: readonly Session[]): Session | null {
  const same = (s: Session) =>
    s.name === sent.name &&
    s.host === sent.host &&
    s.port === sent.port &&
    s.user === sent.user &&
    s.remotePath === sent.remotePath &&
    s.keyPath === sent.keyPath &&
    s.savePass === sent.savePass;
  if (sent.id) {
    const found = after.find((s) => s.id === sent.id);
    return found && same(found) ? found : null;
  }
  const known = new Set(before.map((s) => s.id));
  const added = after.filter((s) => !known.has(s.id) && same(s));
  return added.length ? added[added.length - 1] : null;
}

export interface SessionTabPlan {
  /** The stored session with the saved tab's server folder as its start folder. */
  session: Session;
  localDir: string;
}

/** How a saved session tab reopens; null when its session no longer exists. */
export function sessionTabPlan(saved: SavedTab, sessions: readonly Session[]): SessionTabPlan | null {
  if (saved.local || !saved.sessionId) return null;
  const session = sessions.find((s) => s.id === saved.sessionId);
  if (!session) return null;
  return {
    session: { ...session, bookmarks: [...session.bookmarks], remotePath: saved.remoteDir || session.remotePath },
    localDir: saved.localDir,
  };
}
