// Message catalogue of the page. Static texts are bound to keys by element
// attributes and filled in by translatePage; texts built at run time go
// through translate with named placeholders ("{n}", "{name}", …).
//
// Lookup order: the current language, then English, then the key itself, so
// an incomplete dictionary never leaves a blank in the interface.

import { cs } from "./cs";
import { da } from "./da";
import { de } from "./de";
import { el } from "./el";
import { en } from "./en";
import { es } from "./es";
import { fi } from "./fi";
import { fr } from "./fr";
import { hr } from "./hr";
import { hu } from "./hu";
import { it } from "./it";
import { ja } from "./ja";
import { ko } from "./ko";
import { nl } from "./nl";
import { pl } from "./pl";
import { pt } from "./pt";
import { ro } from "./ro";
import { sk } from "./sk";
import { sv } from "./sv";
import { zh } from "./zh";

export { languages, type Language } from "./languages";

export type Dictionary = Readonly<Record<string, string>>;
export type Params = Readonly<Record<string, string | number>>;

const dictionaries = new Map<string, Dictionary>(
  Object.entries({
    de, en, es, fr, it, pt, nl, pl, cs, sk, hr, hu, ro, el, sv, da, fi, ja, ko, zh,
  }),
);

let current = "en";

/** Shortcut texts name the command key "⌘" on macOS and "Ctrl" everywhere else. */
let commandKeyIsCmd = false;

/** Sets how shortcuts are written: with "⌘" (macOS) or with "Ctrl". */
export function setCommandKey(mac: boolean): void {
  commandKeyIsCmd = mac;
}

/** A catalogue text with its "⌘" shortcuts written for this platform ("⇧⌘S" → "Ctrl+Shift+S"). */
function forPlatform(text: string): string {
  if (commandKeyIsCmd || !text.includes("⌘")) return text;
  return text.replace(/⇧⌘/g, "Ctrl+Shift+").replace(/⌘/g, "Ctrl+");
}

const hasOwn = (obj: object, key: string): boolean =>
  Object.prototype.hasOwnProperty.call(obj, key);

// Own, non-empty entries only: a key such as "constructor" must not reach the
// object prototype, and an empty text counts as not yet translated.
function lookup(dict: Dictionary | undefined, key: string): string | undefined {
  if (!dict || !hasOwn(dict, key)) return undefined;
  const text = dict[key];
  return typeof text === "string" && text !== "" ? text : undefined;
}

/** Adds or replaces the dictionary of a language code. */
export function registerDictionary(code: string, dict: Dictionary): void {
  dictionaries.set(code, dict);
}

/** The dictionary registered for a code, if any. */
export function getDictionary(code: string): Dictionary | undefined {
  return dictionaries.get(code);
}

/** Makes code the current language; a code without a dictionary is ignored. */
export function setLanguage(code: string): boolean {
  if (!dictionaries.has(code)) return false;
  current = code;
  return true;
}

export function currentLanguage(): string {
  return current;
}

/**
 * The text of key in the current language with every "{name}" that has a
 * parameter replaced by its value. Substitution is a single pass over the
 * text, so a value that itself contains "{n}" is inserted as written, and
 * placeholders without a parameter stay as they are.
 */
export function translate(key: string, params?: Params): string {
  const text = forPlatform(lookup(dictionaries.get(current), key) ?? lookup(en, key) ?? key);
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    hasOwn(params, name) ? String(params[name]) : whole,
  );
}

const BOUND = "[data-i18n],[data-i18n-title],[data-i18n-ph]";

function applyBindings(el: Element): void {
  const text = el.getAttribute("data-i18n");
  if (text) el.textContent = translate(text);
  const title = el.getAttribute("data-i18n-title");
  if (title) el.setAttribute("title", translate(title));
  const ph = el.getAttribute("data-i18n-ph");
  if (ph) el.setAttribute("placeholder", translate(ph));
}

/**
 * Fills every bound element of root (root included when it is bound itself)
 * with the texts of the current language, always as text: no translation is
 * ever read as markup.
 */
export function translatePage(root: ParentNode = document): void {
  const self = root as Partial<Element>;
  if (typeof self.matches === "function" && self.matches(BOUND)) {
    applyBindings(root as Element);
  }
  root.querySelectorAll(BOUND).forEach(applyBindings);
}

let countFormat: Intl.NumberFormat | undefined;

/**
 * A count with the digit grouping of the system locale. Deliberately not the
 * chosen interface language: numbers follow the user's regional settings.
 */
export function formatCount(n: number): string {
  countFormat ??= new Intl.NumberFormat(undefined);
  return countFormat.format(n);
}
