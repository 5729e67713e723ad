// Text typed into a shell on the user's behalf: a change of folder, dropped
// paths. A path is always quoted for the shell that reads it, so a folder named
// `$(…)` or with backticks is a name and never a command.

/** The shells a terminal may run; the Windows ones get their own quoting when they arrive. */
export type ShellKind = "posix";

/** POSIX single quotes: nothing inside is special; a single quote ends, is escaped, and reopens. */
export function posixQuote(text: string): string {
  return `'${text.replaceAll("'", "'\\''")}'`;
}

export function quotePath(kind: ShellKind, path: string): string {
  switch (kind) {
    case "posix":
      return posixQuote(path);
  }
}

/** "cd" into the folder, then Enter (the key sends a carriage return). */
export function cdInput(kind: ShellKind, folder: string): string {
  return `cd ${quotePath(kind, folder)}\r`;
}

/** Dropped paths, quoted and joined with spaces, with one space after them. */
export function dropInput(kind: ShellKind, paths: readonly string[]): string {
  return paths.map((p) => quotePath(kind, p)).join(" ") + " ";
}
