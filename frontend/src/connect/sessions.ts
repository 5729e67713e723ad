// The saved sessions as the page holds them, and their stored passwords.

import { GetSavedPassword, ListSessions } from "../bridge/api.gen";
import { events } from "../model/events";
import { page } from "../model/state";
import { normalizeSessions, wantsStoredPassword, type Session } from "./model";

/** The saved sessions as complete records. */
export function savedSessions(): Session[] {
  return normalizeSessions(page.sessions);
}

/** Reads the saved sessions anew and tells who shows them. A failure keeps the list held. */
export async function refreshSessions(): Promise<Session[]> {
  try {
    page.sessions = normalizeSessions(await ListSessions());
  } catch {
    // The list held stays.
  }
  const sessions = savedSessions();
  events.emit("sessions:changed", sessions);
  return sessions;
}

/** The stored password of a session when it needs one; "" when there is none or the store fails. */
export async function storedPassword(session: Session): Promise<string> {
  if (!wantsStoredPassword(session)) return "";
  return GetSavedPassword(session.id).catch(() => "");
}
