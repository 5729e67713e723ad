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
