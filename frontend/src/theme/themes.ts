// Colour themes: eleven variables set on the document root as "--" + name.

export const THEME_VARS = ["bg", "bg2", "bg3", "line", "line2", "fg", "dim", "accent", "accent2", "danger", "sel"] as const;
export type ThemeVar = (typeof THEME_VARS)[number];
export type Colours = Record<ThemeVar, string>;

export interface Theme {
  name: string;
  colours: Colours;
}

export const DEFAULT_THEME = "Orlith";

function row(name: string, values: string): Theme {
  const parts = values.trim().split(/\s+/);
  const colours = {} as Colours;
  THEME_VARS.forEach((v, i) => (colours[v] = parts[i]));
  return { name, colours };
}

//                                     bg      bg2     bg3     line      line2   fg      dim     accent  accent2 danger  sel
export const BUILTIN_THEMES: Readonly<Record<string, Theme>> = {
  Orlith: row("Orlith (Standard)", "#1b2636 #223046 #2b3b54 #38496640 #45597c #e6edf5 #8ea1bd #3ea56b #2f8a57 #c85b5b #34527a"),
  Homebrew: row("Homebrew", "         #000000 #0a140a #12240f #1e3a1e   #1f5a1f #28fe14 #1a9e12 #28fe14 #17c40a #ff5f5f #0f3d0f"),
  Pro: row("Pro", "                   #000000 #141414 #1f1f1f #2a2a2a   #3a3a3a #f2f2f2 #9a9a9a #4aa3ff #2f7fd0 #ff6b6b #2d4a6b"),
  Ocean: row("Ocean", "               #224fbc #1c44a4 #2a58c8 #3a63c0   #5578d0 #ffffff #bcd0f5 #ffd75f #e0b840 #ff8a8a #4f74d8"),
  Grass: row("Grass", "               #13773d #0f6835 #178044 #1e8a4c   #35a05f #eef7ec #a9d8b6 #ffd75f #e0b840 #ffb0b0 #1f9a55"),
  RedSands: row("Red Sands", "        #6b1f18 #5c1a14 #7a2820 #8a3228   #a5443a #f0d8c0 #d0a48a #e0a030 #c07f1a #ff9a6a #93382c"),
  Novel: row("Novel", "               #dfdbc3 #d3cfb3 #c8c3a3 #bdb896   #a89f78 #3b2322 #6f5a48 #7d3b2e #9a4c3a #a3352b #c9b98f"),
  ManPage: row("Man Page", "          #fef49c #f4ea8c #e9df7e #d8ce70   #b8ac52 #000000 #5c5430 #b06000 #8a4c00 #b02020 #e6d768"),
  Silver: row("Silver Aerogel", "    #e9e9e9 #dcdcdc #cfcfcf #c2c2c2   #a8a8a8 #101010 #5a5a5a #2f6fd0 #245aa8 #c0392b #b8cdf0"),
  Solid: row("Solid Colors", "        #101010 #1a1a1a #242424 #2e2e2e   #3c3c3c #e0e0e0 #8a8a8a #c0c0c0 #9a9a9a #d06060 #3a3a3a"),
};

const COLOUR = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;

/**
 * Custom themes from GetCustomThemes: name → colours. Unreadable text gives
 * none; an entry keeps the colours that are "#" hex values and takes the
 * default theme's for the rest, so a half-edited file still gives a whole
 * theme instead of a mix with whatever was applied before.
 */
export function parseCustomThemes(text: string | null | undefined): Record<string, Colours> {
  if (!text) return {};
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return {};
  }
  if (typeof data !== "object" || data === null || Array.isArray(data)) return {};
  const out: Record<string, Colours> = {};
  for (const [name, value] of Object.entries(data as Record<string, unknown>)) {
    if (!name.trim() || typeof value !== "object" || value === null || Array.isArray(value)) continue;
    const colours = { ...BUILTIN_THEMES[DEFAULT_THEME].colours };
    for (const v of THEME_VARS) {
      const c = (value as Record<string, unknown>)[v];
      if (typeof c === "string" && COLOUR.test(c.trim())) colours[v] = c.trim();
    }
    out[name] = colours;
  }
  return out;
}

/** Built-ins overlaid by the custom themes. */
export function allThemes(custom: Readonly<Record<string, Colours>>): Record<string, Theme> {
  const out: Record<string, Theme> = { ...BUILTIN_THEMES };
  for (const [name, colours] of Object.entries(custom)) out[name] = { name, colours };
  return out;
}

/** The theme of that name, or the default theme; with the name actually used. */
export function resolveTheme(name: string | null | undefined, custom: Readonly<Record<string, Colours>>): { key: string; theme: Theme } {
  const themes = allThemes(custom);
  if (name && Object.prototype.hasOwnProperty.call(themes, name)) return { key: name, theme: themes[name] };
  return { key: DEFAULT_THEME, theme: themes[DEFAULT_THEME] };
}

export function isKnownTheme(name: string, custom: Readonly<Record<string, Colours>>): boolean {
  return Object.prototype.hasOwnProperty.call(allThemes(custom), name);
}
