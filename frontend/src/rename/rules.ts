// The rules of the batch rename dialog that rewrite new names: the name pattern
// with its tokens, find and replace, and the change of extension. No DOM.

/** The values the metadata tokens insert for one file; empty when unknown. */
export interface TokenValues {
  date: string;
  time: string;
  camera: string;
  place: string;
  artist: string;
  title: string;
  album: string;
  /** At least two digits ("07"). */
  track: string;
  year: string;
}

/** A row of the dialog as the rules see it. */
export interface RuleRow {
  /** The file's current name (the pattern always starts from it). */
  name: string;
  /** Its folder: names only repeat within one folder. */
  dir: string;
  /** The new name as it stands (find/replace and the extension act on it). */
  newName: string;
  meta: TokenValues | null;
}

export interface Counter {
  start: number;
  step: number;
  digits: number;
}

/** Start (not a number gives 1), step (0 or not a number gives 1), digits (at least 1). */
export function parseCounter(start: string, step: string, digits: string): Counter {
  const int = (text: string) => {
    const v = Number.parseInt(text.trim(), 10);
    return Number.isFinite(v) ? v : NaN;
  };
  const s = int(start);
  const st = int(step);
  const d = int(digits);
  return {
    start: Number.isNaN(s) ? 1 : s,
    step: Number.isNaN(st) || st === 0 ? 1 : st,
    digits: Number.isNaN(d) || d < 1 ? 1 : Math.min(d, 12),
  };
}

/** The k-th counter value (k from 0), padded with leading zeros; a minus sign stays in front. */
export function counterValue(c: Counter, k: number): string {
  const v = c.start + k * c.step;
  const digits = String(Math.abs(v)).padStart(c.digits, "0");
  return v < 0 ? `-${digits}` : digits;
}

/** Base and extension: split at the last "." unless that "." is the first character. */
export function splitName(name: string): { base: string; ext: string } {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return { base: name, ext: "" };
  return { base: name.slice(0, dot), ext: name.slice(dot + 1) };
}

function joinName(base: string, ext: string): string {
  return ext ? `${base}.${ext}` : base;
}

/** Stands for a token whose value is missing until the pattern's result is tidied. */
const MISSING = "\u0000";

const TOKEN = /\{(name|ext|n|date|time|camera|place|artist|title|album|track|year)\}/g;

/** The order the counter numbers the rows in: the table's, or the capture time's. */
export type NumberOrder = "table" | "time";

/**
 * Each row's place in the numbering. By capture time, rows are ordered by date and
 * time (as the metadata gives them, the file date where a photo has none), equal
 * times and rows without a date keeping their table order, the latter after the rest.
 */
export function numberingRanks(rows: readonly RuleRow[], order: NumberOrder): number[] {
  const byRow = rows.map((_, i) => i);
  if (order === "time") {
    const key = (r: RuleRow) => (r.meta?.date ? `${r.meta.date} ${r.meta.time}` : "");
    byRow.sort((a, b) => {
      const ka = key(rows[a]);
      const kb = key(rows[b]);
      if (!ka !== !kb) return ka ? -1 : 1;
      return ka < kb ? -1 : ka > kb ? 1 : a - b;
    });
  }
  const rank = new Array<number>(rows.length);
  byRow.forEach((row, pos) => (rank[row] = pos));
  return rank;
}

/**
 * New names from a pattern, one per row in row order (the k-th row in `order` gets
 * the k-th counter value). Tokens without a value vanish with one separator before
 * them; the extension stays unless the pattern has {ext}; rows of one folder whose
 * results are equal (ignoring case) get a number unless the pattern has {n}.
 */
export function applyPattern(rows: readonly RuleRow[], pattern: string, counter: Counter, order: NumberOrder = "table"): string[] {
  const hasExt = pattern.includes("{ext}");
  const hasN = pattern.includes("{n}");
  const rank = numberingRanks(rows, order);
  const made = rows.map((row, k) => {
    const { base, ext } = splitName(row.name);
    const value = (token: string): string => {
      switch (token) {
        case "name":
          return base;
        case "ext":
          return ext;
        case "n":
          return counterValue(counter, rank[k]);
        default: {
          const v = row.meta?.[token as keyof TokenValues] ?? "";
          return v || MISSING;
        }
      }
    };
    let text = pattern.replace(TOKEN, (_, token: string) => value(token));
    text = text.replace(/[ _-]?\u0000/g, "").replace(/^[ _-]+/, "");
    if (!text) text = base;
    return { text, ext: !hasExt ? ext : "" };
  });
  if (!hasN) {
    const groups = new Map<string, number[]>();
    made.forEach((m, i) => {
      const key = `${rows[i].dir}\u0000${joinName(m.text, m.ext).toLowerCase()}`;
      const list = groups.get(key);
      if (list) list.push(i);
      else groups.set(key, [i]);
    });
    for (const list of groups.values())
      if (list.length > 1) list.sort((a, b) => rank[a] - rank[b]).forEach((i, pos) => (made[i].text = `${made[i].text} ${counterValue(counter, pos)}`));
  }
  return made.map((m) => joinName(m.text, m.ext));
}

export type ReplaceResult = { ok: true; names: string[] } | { ok: false; error: string };

/**
 * Find and replace on the base of every new name (the extension stays): a regular
 * expression applied globally, or the literal text at every occurrence; with
 * `ignoreCase` either matches regardless of case.
 */
export function applyReplace(
  names: readonly string[],
  find: string,
  replacement: string,
  regex: boolean,
  ignoreCase = false,
): ReplaceResult {
  let re: RegExp | null = null;
  const flags = ignoreCase ? "gi" : "g";
  if (regex) {
    try {
      re = new RegExp(find, flags);
    } catch (err) {
      return { ok: false, error: err instanceof Error ? err.message : String(err) };
    }
  } else if (ignoreCase) {
    re = new RegExp(find.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), flags);
  }
  return {
    ok: true,
    names: names.map((name) => {
      const { base, ext } = splitName(name);
      // A literal replacement text stays literal ("$&" is not a back reference there).
      const next = !re
        ? base.split(find).join(replacement)
        : regex
          ? base.replace(re, replacement)
          : base.replace(re, () => replacement);
      return joinName(next, ext);
    }),
  };
}

export type CaseMode = "lower" | "upper" | "title";

/** The base of every name in lower case, upper case or with each word capitalised; the extension stays. */
export function changeCase(names: readonly string[], mode: CaseMode): string[] {
  return names.map((name) => {
    const { base, ext } = splitName(name);
    const lower = base.toLocaleLowerCase();
    const next =
      mode === "lower"
        ? lower
        : mode === "upper"
          ? base.toLocaleUpperCase()
          : lower.replace(/(^|[\s_\-.(\[])(\p{L})/gu, (_m, sep: string, ch: string) => sep + ch.toLocaleUpperCase());
    return joinName(next, ext);
  });
}

export function changeExtension(names: readonly string[], extension: string): string[] {
  const ext = extension.trim().replace(/^\.+/, "");
  return names.map((name) => joinName(splitName(name).base, ext));
}

/**
 * A token put into the pattern at the cursor in place of the selection, with a
 * space before it unless the character before is a space, "_" or "-" (or there is
 * none). Answers the new text and where the cursor goes.
 */
export function insertToken(text: string, selStart: number, selEnd: number, token: string): { text: string; cursor: number } {
  const before = text.slice(0, selStart);
  const last = before.slice(-1);
  const insert = before && !" _-".includes(last) ? ` ${token}` : token;
  return { text: before + insert + text.slice(selEnd), cursor: selStart + insert.length };
}
