// Applying colour themes to the page: style variables on the document root.

import { storageGet, storageSet } from "../ui/dom";
import { DEFAULT_THEME, THEME_VARS, isKnownTheme, resolveTheme, type Colours } from "./themes";

const STORAGE_KEY = "oc-theme";

let custom: Record<string, Colours> = {};
let current = DEFAULT_THEME;

export function registerCustomThemes(themes: Record<string, Colours>): void {
  custom = themes;
}

export function customThemes(): Readonly<Record<string, Colours>> {
  return custom;
}

export function knownTheme(name: string): boolean {
  return isKnownTheme(name, custom);
}

/** Sets only the given variables; stores nothing (live previews). */
export function applyColours(colours: Partial<Colours>): void {
  const root = document.documentElement.style;
  for (const v of THEME_VARS) {
    const c = colours[v];
    if (c) root.setProperty(`--${v}`, c);
  }
}

/** The theme of that name (the default theme when unknown), remembered under "oc-theme". */
export function applyTheme(name: string): string {
  const { key, theme } = resolveTheme(name, custom);
  applyColours(theme.colours);
  current = key;
  document.documentElement.dataset.theme = key;
  storageSet(STORAGE_KEY, key);
  return key;
}

export function currentTheme(): string {
  return current;
}

/** The name stored by the last applyTheme, or the default. */
export function storedThemeName(): string {
  return storageGet(STORAGE_KEY) || DEFAULT_THEME;
}
