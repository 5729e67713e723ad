// Theme pieces of the settings dialog: the grouped select, the preview strip and
// the colour editor for custom profiles.

import { SetCustomThemes, SetTheme } from "../bridge/api.gen";
import { translate } from "../i18n";
import { applyColours, applyTheme, customThemes, registerCustomThemes } from "../theme/apply";
import { BUILTIN_THEMES, DEFAULT_THEME, THEME_VARS, allThemes, resolveTheme, type Colours, type ThemeVar } from "../theme/themes";
import { askConfirm, untilClosed } from "../ui/dialogs";
import { byId, el } from "../ui/dom";
import { reportError, reportOk } from "../ui/status";
import { normalColours, profileNameError } from "./model";

/** The colour editor's labels; not translated. */
const LABELS: Record<ThemeVar, string> = {
  bg: "Hintergrund",
  bg2: "Fläche",
  bg3: "Fläche hell",
  line: "Linie",
  line2: "Linie hell",
  fg: "Text",
  dim: "Text gedämpft",
  accent: "Akzent",
  accent2: "Akzent dunkel",
  danger: "Warnung / Löschen",
  sel: "Auswahl",
};

export function isCustom(name: string): boolean {
  return Object.prototype.hasOwnProperty.call(customThemes(), name) && !Object.prototype.hasOwnProperty.call(BUILTIN_THEMES, name);
}

function coloursOf(name: string): Colours {
  return resolveTheme(name, customThemes()).theme.colours;
}

/** Built-ins by display name, then the custom profiles; keeps `selected` when it still exists. */
export function fillThemeSelect(select: HTMLSelectElement, selected: string): void {
  select.replaceChildren();
  const builtin = el("optgroup");
  builtin.label = translate("theme.builtin");
  for (const [key, theme] of Object.entries(BUILTIN_THEMES)) builtin.append(new Option(theme.name, key));
  select.append(builtin);
  const names = Object.keys(customThemes()).filter(isCustom).sort((a, b) => a.localeCompare(b));
  if (names.length) {
    const group = el("optgroup");
    group.label = translate("theme.custom");
    for (const name of names) group.append(new Option(name, name));
    select.append(group);
  }
  select.value = Object.prototype.hasOwnProperty.call(allThemes(customThemes()), selected) ? selected : DEFAULT_THEME;
}

/** The strip: bg behind four swatches. */
export function drawPreview(strip: HTMLElement, colours: Readonly<Colours>): void {
  const swatch = (text: string, fg: string, bg: string) => {
    const s = el("span", "swatch", text);
    s.style.color = fg;
    s.style.background = bg;
    return s;
  };
  strip.style.background = colours.bg;
  strip.replaceChildren(
    swatch("Aa", colours.fg, colours.bg2),
    swatch("▤", colours.dim, colours.bg3),
    swatch("✦", colours.bg, colours.accent),
    swatch("■", colours.fg, colours.sel),
  );
}

export function drawThemePreview(strip: HTMLElement, name: string): void {
  drawPreview(strip, coloursOf(name));
}

async function storeCustom(themes: Record<string, Colours>): Promise<void> {
  registerCustomThemes(themes);
  await SetCustomThemes(JSON.stringify(themes));
}

/** Deletes the custom profile after asking; the default theme takes its place. True when deleted. */
export async function deleteProfile(name: string): Promise<boolean> {
  if (!isCustom(name)) return false;
  if (!(await askConfirm(translate("confirm.delProfile", { name })))) return false;
  const next = { ...customThemes() } as Record<string, Colours>;
  delete next[name];
  try {
    await storeCustom(next);
  } catch (err) {
    reportError(err);
  }
  applyTheme(DEFAULT_THEME);
  SetTheme(DEFAULT_THEME).catch(() => {});
  reportOk(translate("status.profileDeleted", { name }));
  return true;
}

/**
 * The colour editor for a new profile (editing = null) or a custom one. Every
 * change shows on the whole page at once. Answers the saved name, or null when
 * closed without saving (the caller applies its selection again).
 */
export async function editProfile(editing: string | null, base: string): Promise<string | null> {
  const dialog = byId<HTMLDialogElement>("profileDialog");
  const nameField = byId<HTMLInputElement>("profName");
  const template = byId<HTMLSelectElement>("profBase");
  const grid = byId("profGrid");
  const strip = byId("profPreview");
  const errLine = dialog.querySelector(".err") as HTMLElement;
  let working = normalColours(coloursOf(editing ?? base));

  dialog.querySelector(".title")!.textContent = editing ? translate("profile.titleEdit", { name: editing }) : translate("profile.titleNew");
  nameField.value = editing ?? "";
  errLine.textContent = "";
  byId("profBaseRow").hidden = editing !== null;
  template.replaceChildren();
  for (const [key, theme] of Object.entries(allThemes(customThemes()))) template.append(new Option(theme.name, key));
  template.value = editing ?? base;

  const pickers = new Map<ThemeVar, HTMLInputElement>();
  grid.replaceChildren();
  for (const v of THEME_VARS) {
    const label = el("label", "colour");
    const input = el("input");
    input.type = "color";
    input.dataset.var = v;
    input.addEventListener("input", () => {
      working[v] = input.value;
      drawPreview(strip, working);
      applyColours({ [v]: input.value });
    });
    pickers.set(v, input);
    label.append(input, el("span", "", LABELS[v]));
    grid.append(label);
  }
  const show = () => {
    for (const [v, input] of pickers) input.value = working[v];
    drawPreview(strip, working);
    applyColours(working);
  };
  template.onchange = () => {
    working = normalColours(coloursOf(template.value));
    show();
  };
  show();

  let saved: string | null = null;
  byId("profSave").onclick = async () => {
    const name = nameField.value.trim();
    const err = profileNameError(name, editing, customThemes());
    if (err) {
      errLine.textContent = translate(err);
      return;
    }
    const next = { ...customThemes() } as Record<string, Colours>;
    if (editing && editing !== name) delete next[editing];
    next[name] = { ...working };
    try {
      await storeCustom(next);
    } catch (e) {
      reportError(e);
    }
    saved = name;
    dialog.close("save");
  };
  // Enter in the name field saves (the form's own default button would be Cancel).
  nameField.onkeydown = (ev) => {
    if (ev.key !== "Enter") return;
    ev.preventDefault();
    byId("profSave").click();
  };
  dialog.returnValue = "";
  dialog.showModal();
  nameField.focus();
  await untilClosed(dialog);
  if (saved) {
    applyTheme(saved);
    SetTheme(saved).catch(() => {});
    reportOk(translate("status.profileSaved", { name: saved }));
  }
  return saved;
}
