// The filter editor's logic without the DOM: the junk lists, the search in the
// exclude list, and the folder tree's working set of patterns.

import { splitPatterns } from "./model";

export const JUNK_MAC: readonly string[] = [
  ".DS_Store",
  "._*",
  ".Spotlight-V100",
  ".fseventsd",
  ".Trashes",
  ".TemporaryItems",
  ".DocumentRevisions-V100",
  ".AppleDouble",
  ".VolumeIcon.icns",
];

export const JUNK_WINDOWS: readonly string[] = [
  "Thumbs.db",
  "ehthumbs.db",
  "Desktop.ini",
  "$RECYCLE.BIN",
  "System Volume Information",
  "~$*",
  "*.tmp",
  "pagefile.sys",
  "hiberfil.sys",
  "swapfile.sys",
];

/** The exclude list with the junk patterns it lacks appended; null when it has them all. */
export function addJunk(excludeText: string, junk: readonly string[]): string | null {
  const have = splitPatterns(excludeText);
  const add = junk.filter((j) => !have.includes(j));
  if (add.length === 0) return null;
  return [...have, ...add].join("\n");
}

/** The exclude list with new patterns appended, without duplicates. */
export function appendPatterns(excludeText: string, more: readonly string[]): string {
  const out = splitPatterns(excludeText);
  for (const p of more) {
    const t = p.trim().normalize("NFC");
    if (t && !out.includes(t)) out.push(t);
  }
  return out.join("\n");
}

export interface SearchMatch {
  /** Index of the line in the list (split at line breaks only). */
  line: number;
  text: string;
}

/** The non-blank lines containing `term` (trimmed, ignoring case). */
export function searchLines(text: string, term: string): SearchMatch[] {
  const t = term.trim().toLowerCase();
  if (!t) return [];
  const out: SearchMatch[] = [];
  text.split("\n").forEach((line, i) => {
    if (line.trim() !== "" && line.toLowerCase().includes(t)) out.push({ line: i, text: line });
  });
  return out;
}

/** The text without the line `index`. */
export function removeLine(text: string, index: number): string {
  const lines = text.split("\n");
  lines.splice(index, 1);
  return lines.join("\n");
}

/** The text without every non-blank line containing `term`. */
export function removeMatches(text: string, term: string): string {
  const t = term.trim().toLowerCase();
  if (!t) return text;
  return text
    .split("\n")
    .filter((line) => line.trim() === "" || !line.toLowerCase().includes(t))
    .join("\n");
}

/** Where the first occurrence of `term` lies in `line`, ignoring case: [before, match, after]. */
export function highlightParts(line: string, term: string): [string, string, string] {
  const t = term.trim().toLowerCase();
  const at = t ? line.toLowerCase().indexOf(t) : -1;
  if (at < 0) return [line, "", ""];
  return [line.slice(0, at), line.slice(at, at + t.length), line.slice(at + t.length)];
}

// ---- the folder tree ----------------------------------------------------------

export type TreeMode = "exclude" | "include";

/** A pattern's form for tree comparisons: NFC, no leading or trailing "/". */
export function normalForm(p: string): string {
  return p.normalize("NFC").replace(/^\/+|\/+$/g, "");
}

function anchored(p: string, mode: TreeMode): boolean {
  return mode === "include" || p.startsWith("/");
}

/** The mode the tree opens in: include when only the include list has content. */
export function initialMode(includeText: string, excludeText: string): TreeMode {
  return splitPatterns(includeText).length > 0 && splitPatterns(excludeText).length === 0 ? "include" : "exclude";
}

/** The tree's working set of patterns, kept in order. */
export class WorkingSet {
  patterns: string[];

  constructor(
    public mode: TreeMode,
    patterns: readonly string[],
  ) {
    this.patterns = [...patterns];
  }

  private drop(pred: (p: string) => boolean): void {
    this.patterns = this.patterns.filter((p) => !pred(p));
  }

  /** Picks `rel`: excluded in exclude mode, included in include mode. */
  pick(rel: string): void {
    this.drop((p) => p === rel || p === "/" + rel);
    this.drop((p) => anchored(p, this.mode) && normalForm(p).startsWith(rel + "/"));
    this.patterns.push(this.mode === "exclude" ? "/" + rel : rel);
  }

  unpick(rel: string): void {
    this.drop((p) => p === rel || p === "/" + rel);
  }

  /** Picked by its own pattern. */
  pickedDirectly(rel: string): boolean {
    return this.patterns.includes(rel) || this.patterns.includes("/" + rel);
  }

  /** Picked through a folder above it. */
  covered(rel: string): boolean {
    if (this.pickedDirectly(rel)) return false;
    return this.patterns.some((p) => {
      const n = normalForm(p);
      return n !== "" && (n === rel || rel.startsWith(n + "/"));
    });
  }

  picked(rel: string): boolean {
    return this.pickedDirectly(rel) || this.covered(rel);
  }

  /** The box state of a node: ticked, disabled, and shown as excluded. */
  box(rel: string): { ticked: boolean; disabled: boolean; excluded: boolean } {
    const picked = this.picked(rel);
    const ticked = this.mode === "include" ? picked : !picked;
    return { ticked, disabled: this.covered(rel), excluded: !ticked };
  }

  /** Ticking or unticking a box. */
  toggle(rel: string, ticked: boolean): void {
    const picks = this.mode === "include" ? ticked : !ticked;
    if (picks) this.pick(rel);
    else this.unpick(rel);
  }

  selectAll(topRels: readonly string[]): void {
    this.patterns = this.mode === "include" ? [...topRels] : [];
  }

  selectNone(topRels: readonly string[]): void {
    this.patterns = this.mode === "include" ? [] : topRels.map((r) => "/" + r);
  }

  /** What Apply writes: anchored patterns that lie under another pattern are left out. */
  result(): string[] {
    return this.patterns.filter((p) => {
      if (!anchored(p, this.mode)) return true;
      const n = normalForm(p);
      return !this.patterns.some((q) => q !== p && normalForm(q) !== "" && n.startsWith(normalForm(q) + "/"));
    });
  }
}
