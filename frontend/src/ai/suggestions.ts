// What the page does with the AI's answers before any of it reaches a file: rename
// suggestions placed on the rows of their own files, merge proposals on their
// conflicts, filter suggestions added to the exclude list. No DOM here.

/**
 * A suggested file name that can stand in the file's own folder, trimmed; null for
 * an empty name, one with a leading dot ("." and ".." among them, and names that
 * would hide the file), a path separator of either platform, a control character
 * (NUL, line feed, tab, …) or more than 255 bytes.
 * The backend already refuses these; the page checks again before it offers one.
 */
export function usableName(suggested: string | null | undefined): string | null {
  const name = (suggested ?? "").trim();
  if (name === "" || name.startsWith(".")) return null;
  if (name.includes("/") || name.includes("\\")) return null;
  if (/[\u0000-\u001f\u007f]/.test(name)) return null;
  if (new TextEncoder().encode(name).length > 255) return null;
  return name;
}

/**
 * The new name per file (in file order) from the answer of SuggestRenames, which
 * lines up with the names sent; null where the answer holds no usable name (that
 * row keeps its name and is marked).
 */
export function renameSuggestionsByFile(fileCount: number, suggestions: readonly string[]): (string | null)[] {
  const out: (string | null)[] = [];
  for (let i = 0; i < fileCount; i++) out.push(usableName(suggestions[i]));
  return out;
}

/** The fields of a merge segment that AI resolution reads and writes. */
export interface AiMergeSegment {
  kind: string;
  choice?: string;
  ai?: string[];
  aiReason?: string;
}

export interface AiMergeSuggestion {
  lines: string[] | null;
  reason: string;
}

export class SuggestionCountError extends Error {
  constructor(
    readonly got: number,
    readonly want: number,
  ) {
    super(`${got} suggestions for ${want} conflicts`);
  }
}

/**
 * Puts the t-th proposal on the t-th conflict segment and preselects "ai". An
 * answer that does not cover every conflict changes nothing and throws, so no
 * conflict is left holding a proposal that was meant for another one.
 */
export function applyMergeSuggestions(segments: AiMergeSegment[], suggestions: readonly AiMergeSuggestion[]): number {
  const conflicts = segments.filter((s) => s.kind === "conflict");
  if (suggestions.length !== conflicts.length) throw new SuggestionCountError(suggestions.length, conflicts.length);
  conflicts.forEach((seg, t) => {
    seg.ai = [...(suggestions[t].lines ?? [])];
    seg.aiReason = suggestions[t].reason ?? "";
    seg.choice = "ai";
  });
  return conflicts.length;
}

/** The patterns of an exclude list as the filter editor holds it: one per line. */
export function patternLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");
}

/** The existing patterns followed by the suggested ones, without duplicates, one per line. */
export function addSuggestedPatterns(existing: string, suggested: readonly string[]): string {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const p of [...patternLines(existing), ...suggested.map((s) => s.trim())]) {
    if (p === "" || seen.has(p)) continue;
    seen.add(p);
    out.push(p);
  }
  return out.join("\n");
}
