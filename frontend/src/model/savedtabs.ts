// The open tabs as stored through SaveTabs / GetTabs (tabs.json).

export interface SavedTab {
  local: boolean;
  /** The session's id; "" for local tabs. */
  sessionId: string;
  localDir: string;
  remoteDir: string;
  /** Follow mode; always false for session tabs. */
  follow: boolean;
}

/**
 * The stored array. Unreadable JSON or anything but an array restores
 * nothing. Elements that are not objects, and session elements without a
 * session id, are skipped; missing folder texts mean "home".
 */
export function parseSavedTabs(text: string | null | undefined): SavedTab[] {
  if (!text) return [];
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(data)) return [];
  const out: SavedTab[] = [];
  for (const item of data) {
    if (typeof item !== "object" || item === null || Array.isArray(item)) continue;
    const rec = item as Record<string, unknown>;
    const str = (v: unknown) => (typeof v === "string" ? v : "");
    const sessionId = str(rec.sessionId);
    const local = rec.local === true || (rec.local === undefined && sessionId === "");
    if (!local && !sessionId) continue;
    out.push({
      local,
      sessionId: local ? "" : sessionId,
      localDir: str(rec.localDir),
      remoteDir: str(rec.remoteDir),
      follow: local && rec.follow === true,
    });
  }
  return out;
}

export function serializeSavedTabs(tabs: readonly SavedTab[]): string {
  return JSON.stringify(tabs);
}
