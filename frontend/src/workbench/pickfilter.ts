// The file filters of the page's chooser ("WinSCP INI (*.ini)" with the
// pattern "*.ini", "All files" with "*.*"). No DOM.

export interface PickFilter {
  label: string;
  pattern: string;
}

export interface PickRequest {
  id: number;
  kind: "open" | "save" | "folder";
  title: string;
  name: string;
  filters: PickFilter[];
}

/** The request of a "dialog:pick" event, or null when it is not one. */
export function parsePickRequest(data: unknown): PickRequest | null {
  if (!data || typeof data !== "object") return null;
  const d = data as Record<string, unknown>;
  if (typeof d.id !== "number" || !Number.isFinite(d.id)) return null;
  const kind = d.kind === "save" || d.kind === "folder" ? d.kind : "open";
  const filters = Array.isArray(d.filters)
    ? d.filters
        .filter((f): f is Record<string, unknown> => !!f && typeof f === "object")
        .map((f) => ({ label: String(f.label ?? ""), pattern: String(f.pattern ?? "") }))
        .filter((f) => f.pattern !== "")
    : [];
  return {
    id: d.id,
    kind,
    title: typeof d.title === "string" ? d.title : "",
    name: typeof d.name === "string" ? d.name : "",
    filters,
  };
}

function globToRegExp(glob: string): RegExp {
  let re = "";
  for (const ch of glob) {
    if (ch === "*") re += ".*";
    else if (ch === "?") re += ".";
    else re += ch.replace(/[.+^${}()|[\]\\]/g, "\\$&");
  }
  return new RegExp(`^${re}$`, "i");
}

/**
 * A name test for a pattern: one or more globs separated by ";", "," or
 * spaces, matched without regard to case. "*" and "*.*" take every name, as
 * they do in the system's own dialogs (also names without a dot).
 */
export function patternMatcher(pattern: string): (name: string) => boolean {
  const globs = pattern.split(/[;,\s]+/).filter(Boolean);
  if (globs.length === 0 || globs.some((g) => g === "*" || g === "*.*")) return () => true;
  const tests = globs.map(globToRegExp);
  return (name) => tests.some((t) => t.test(name));
}

/**
 * The path a typed name stands for in folder `dir`: an absolute path (or
 * "~/…") as typed, else the name joined onto the folder.
 */
export function typedPath(dir: string, typed: string): string {
  const t = typed.trim();
  if (t === "") return "";
  if (t.startsWith("/") || t.startsWith("~") || /^[A-Za-z]:[\\/]/.test(t) || t.startsWith("\\\\")) return t;
  return dir.replace(/[\\/]+$/, "") + "/" + t;
}

/**
 * The backend's default chooser titles and filter labels are German; the
 * chooser shows them in the user's language by key. Any other text (a
 * caller's own title, already translated) is shown as it came.
 */
const BACKEND_WORDS: Readonly<Record<string, string>> = {
  "Datei auswählen": "pick.titleFile",
  "Speichern unter": "pick.titleSave",
  "Ordner auswählen": "pick.titleFolder",
  "WinSCP.ini auswählen": "pick.titleWinscp",
  "Alle Dateien": "pick.allFiles",
};

/** The key that words a backend title or filter label, or null for any other text. */
export function chooserWordKey(text: string): string | null {
  return Object.prototype.hasOwnProperty.call(BACKEND_WORDS, text) ? BACKEND_WORDS[text] : null;
}
