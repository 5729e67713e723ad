// The merge dialog's logic without the DOM: the lines a result saves, the open
// conflicts, and which stable runs are collapsed.

export interface Segment {
  kind: string;
  lines?: string[] | null;
  base?: string[] | null;
  mine?: string[] | null;
  theirs?: string[] | null;
  origin?: string;
  choice?: string;
  ai?: string[];
  aiReason?: string;
}

/** Unchanged base runs longer than this are drawn as one line until clicked. */
export const COLLAPSE_OVER = 6;

export function collapses(seg: Segment): boolean {
  return seg.kind === "stable" && seg.origin === "base" && (seg.lines?.length ?? 0) > COLLAPSE_OVER;
}

/** The lines of a conflict's choice: "both" is mine followed by theirs, "theirsMine" theirs followed by mine; null while open. */
export function chosenLines(seg: Segment): string[] | null {
  switch (seg.choice) {
    case "mine":
      return seg.mine ?? [];
    case "theirs":
      return seg.theirs ?? [];
    case "base":
      return seg.base ?? [];
    case "both":
      return (seg.mine ?? []).concat(seg.theirs ?? []);
    case "theirsMine":
      return (seg.theirs ?? []).concat(seg.mine ?? []);
    case "ai":
      return seg.ai ?? [];
    default:
      return null;
  }
}

/** Appends line by line: push(...lines) of a long run overflows the engine's stack. */
function append(into: string[], lines: readonly string[]): void {
  for (const line of lines) into.push(line);
}

/** The result lines in order and the number of conflicts still open (which add nothing). */
export function assemble(segments: readonly Segment[]): { lines: string[]; open: number } {
  const lines: string[] = [];
  let open = 0;
  for (const seg of segments) {
    if (seg.kind !== "conflict") {
      append(lines, seg.lines ?? []);
      continue;
    }
    const chosen = chosenLines(seg);
    if (chosen === null) open++;
    else append(lines, chosen);
  }
  return { lines, open };
}

/** The text of the result as the user edited it, as lines: the saved file ends with a line break anyway. */
export function linesOfEdit(text: string): string[] {
  let t = text.replace(/\r\n?/g, "\n");
  if (t.endsWith("\n")) t = t.slice(0, -1);
  return t === "" ? [] : t.split("\n");
}
