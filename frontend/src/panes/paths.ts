// Path arithmetic of the panes. Works on both separator styles, because a
// pane may show a Windows folder or a server folder.

function isDrive(text: string): boolean {
  return /^[A-Za-z]:$/.test(text);
}

/** The folder above `path`; the root and a drive root are their own parent. */
export function parentDir(path: string): string {
  if (path === "" || path === "/") return "/";
  if (/^[A-Za-z]:[\\/]?$/.test(path)) return path;
  const trimmed = path.replace(/[\\/]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (cut <= 0) return "/";
  const head = trimmed.slice(0, cut);
  return isDrive(head) ? head + "\\" : head;
}

/** `folder` and `name` joined with "/", whatever the platform. */
export function joinPath(folder: string, name: string): string {
  return folder.replace(/\/+$/, "") + "/" + name;
}

/** Last component of a path, split at either separator; the path itself when it has none. */
export function baseName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  return cut >= 0 ? trimmed.slice(cut + 1) : trimmed || path;
}

/**
 * A typed "~" or "~/..." is the home folder; the backend would list it as
 * well, but the pane must keep a real path so that "↑", the sidebar marker
 * and the saved tabs agree with what is shown.
 */
export function expandTilde(path: string, home: string): string {
  if (!home) return path;
  if (path === "~") return home;
  if (path.startsWith("~/")) return joinPath(home, path.slice(2));
  return path;
}

/** Whether `path` is `folder` or lies below it, for either separator. */
export function within(path: string, folder: string): boolean {
  if (path === folder) return true;
  const f = folder.replace(/[\\/]+$/, "");
  return path.startsWith(f + "/") || path.startsWith(f + "\\");
}

/**
 * The dragged entries that may go into `folder`: an entry that is the folder
 * or contains it cannot be moved or copied into it. Paths are compared only
 * when the drag and the folder are on the same file system.
 */
export function entriesForFolder<T extends { path: string }>(entries: readonly T[], folder: string, sameFs: boolean): T[] {
  if (!sameFs) return [...entries];
  return entries.filter((e) => !within(folder, e.path));
}

/** Comparison key of a folder (the sidebar's current marker, "is it shown"): no trailing separators, lower case; "" becomes "/". */
export function sideKey(path: string): string {
  const key = path.replace(/[\\/]+$/, "").toLowerCase();
  return key || "/";
}

/**
 * A typed path in its plain form: repeated separators collapsed, "." left
 * out and ".." taken back one folder ("a//b/../c" → "a/c"), so that the pane
 * shows a real folder and "↑" goes to its parent. The path's own separator
 * style is kept (a Windows path keeps its backslashes). ".." never climbs
 * above a root ("/", "C:\\", a share "\\\\server\\share"); a relative path keeps
 * the leading ".." it cannot resolve. "~" and "~/…" stay for the home folder.
 */
export function normalizePath(path: string): string {
  if (path === "") return "";
  const back = !path.includes("/") && path.includes("\\");
  const sep = back ? "\\" : "/";
  let root = "";
  let rest = path;
  const drive = /^[A-Za-z]:(?=[\\/]|$)/.exec(rest);
  const share = /^[\\/]{2}[^\\/]+[\\/][^\\/]+/.exec(rest);
  if (drive) {
    root = drive[0] + sep;
    rest = rest.slice(2);
  } else if (share && back) {
    root = share[0] + sep;
    rest = rest.slice(share[0].length);
  } else if (/^[\\/]/.test(rest)) {
    root = sep;
  }
  const parts: string[] = [];
  for (const part of rest.split(/[\\/]+/)) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length > 0 && parts[parts.length - 1] !== "..") parts.pop();
      else if (!root) parts.push("..");
      continue;
    }
    parts.push(part);
  }
  const body = parts.join(sep);
  if (root) return drive && !body && !/^[A-Za-z]:[\\/]/.test(path) ? drive[0] : root + body;
  return body || ".";
}
