import { expect, it } from "vitest";
import { BUILTIN_THEMES, DEFAULT_THEME, THEME_VARS, parseCustomThemes, resolveTheme } from "./themes";

it("every built-in theme sets all eleven colours", () => {
  expect(Object.keys(BUILTIN_THEMES)).toHaveLength(10);
  for (const theme of Object.values(BUILTIN_THEMES))
    for (const v of THEME_VARS) expect(theme.colours[v], `${theme.name} ${v}`).toMatch(/^#[0-9a-f]{6}([0-9a-f]{2})?$/);
  expect(BUILTIN_THEMES.Orlith.colours.line).toBe("#38496640");
  expect(BUILTIN_THEMES.Silver.colours.sel).toBe("#b8cdf0");
});

it("reads custom themes, completing partial ones from the default and refusing non-colours", () => {
  const custom = parseCustomThemes(JSON.stringify({ Mine: { bg: "#101010", fg: "red; x: y", sel: "#abc" }, Bad: 3 }));
  expect(Object.keys(custom)).toEqual(["Mine"]);
  expect(custom.Mine.bg).toBe("#101010");
  expect(custom.Mine.fg).toBe(BUILTIN_THEMES.Orlith.colours.fg);
  expect(custom.Mine.sel).toBe("#abc");
  expect(parseCustomThemes("{oops")).toEqual({});
});

it("resolves unknown names to the default theme and lets custom themes overlay built-ins", () => {
  const custom = parseCustomThemes(JSON.stringify({ Pro: { bg: "#123456" } }));
  expect(resolveTheme("Nope", custom).key).toBe(DEFAULT_THEME);
  expect(resolveTheme("Pro", custom).theme.colours.bg).toBe("#123456");
  expect(resolveTheme("toString", {}).key).toBe(DEFAULT_THEME);
});
