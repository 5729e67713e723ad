// The terminal's colours, taken from the page's theme variables: the theme's
// background, text, accent and selection, and an ANSI palette for a dark or a
// light background.

export interface TerminalColours {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
  black: string;
  red: string;
  green: string;
  yellow: string;
  blue: string;
  magenta: string;
  cyan: string;
  white: string;
  brightBlack: string;
  brightRed: string;
  brightGreen: string;
  brightYellow: string;
  brightBlue: string;
  brightMagenta: string;
  brightCyan: string;
  brightWhite: string;
}

type Ansi = Omit<TerminalColours, "background" | "foreground" | "cursor" | "cursorAccent" | "selectionBackground">;

const DARK: Ansi = {
  black: "#2e3436",
  red: "#ff6d6b",
  green: "#8ae234",
  yellow: "#fce94f",
  blue: "#729fcf",
  magenta: "#ad7fa8",
  cyan: "#34e2e2",
  white: "#d3d7cf",
  brightBlack: "#7f8c8d",
  brightRed: "#ff8785",
  brightGreen: "#b6f95a",
  brightYellow: "#fffb87",
  brightBlue: "#9cc4ff",
  brightMagenta: "#d0a3cc",
  brightCyan: "#6ffcfc",
  brightWhite: "#ffffff",
};

const LIGHT: Ansi = {
  black: "#000000",
  red: "#c01c28",
  green: "#26824a",
  yellow: "#8f6a00",
  blue: "#12488b",
  magenta: "#9141ac",
  cyan: "#0e7c86",
  white: "#5e5c64",
  brightBlack: "#5e5c64",
  brightRed: "#a51d2d",
  brightGreen: "#26a269",
  brightYellow: "#7a5c00",
  brightBlue: "#1a5fb4",
  brightMagenta: "#813d9c",
  brightCyan: "#118391",
  brightWhite: "#000000",
};

/** Relative luminance (0 to 1) of a 3- or 6-digit hex colour; anything else counts as a dark 0.15. */
export function luminance(colour: string): number {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour.trim());
  if (!m) return 0.15;
  let hex = m[1];
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join("");
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
}

/** The theme variables the terminal reads ("" where the page has none). */
export interface ThemeVars {
  bg: string;
  fg: string;
  accent: string;
  sel: string;
}

export function terminalColours(vars: ThemeVars): TerminalColours {
  const background = vars.bg.trim() || "#1e1e1e";
  const foreground = vars.fg.trim() || "#e6e6e6";
  const light = luminance(background) > 0.5;
  return {
    background,
    foreground,
    cursor: vars.accent.trim() || foreground,
    cursorAccent: background,
    selectionBackground: vars.sel.trim() || (light ? "rgba(0,0,0,.15)" : "rgba(255,255,255,.25)"),
    ...(light ? LIGHT : DARK),
  };
}
