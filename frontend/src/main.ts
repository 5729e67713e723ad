// Start-up of the page: theme, settings, language, agreement, then the tabs.

import "./styles/app.css";
import {
  GetCustomThemes,
  GetLang,
  GetTheme,
  GetUIScale,
  GetVersion,
  GetViewModes,
  LocalHome,
  OpenURL,
  SetTheme,
  TakePendingOpenFiles,
} from "./bridge/api.gen";
import { mergeAiHelp } from "./ai/actions";
import { on } from "./bridge/runtime";
import { mergeAi, tabHost, wireCompare } from "./compare";
import { addSessionBookmark } from "./connect/bookmarks";
import { openConnectionManager, wireConnectionManager } from "./connect/manager";
import { refreshSessions } from "./connect/sessions";
import { wireCopy } from "./copy";
import { setCommandKey, setLanguage, translatePage } from "./i18n";
import { languages } from "./i18n/languages";
import { hooks, wireInteraction } from "./interact";
import { loadColumnWidths } from "./listing/colresize";
import { isLocalSide, page } from "./model/state";
import { openRename, wireRename } from "./rename";
import { addFavouriteFolder, refreshSidebar, renderSidebar, wireSidebar } from "./sidebar/sidebar";
import { wireSync } from "./sync";
import { applyTheme, knownTheme, registerCustomThemes, storedThemeName } from "./theme/apply";
import { parseCustomThemes } from "./theme/themes";
import { wireDialogs } from "./ui/dialogs";
import { byId } from "./ui/dom";
import { onMac } from "./ui/env";
import { wireMenus } from "./ui/menu";
import { reportError } from "./ui/status";
import { wireChooser } from "./workbench/chooser";
import { agreementGate } from "./workbench/eula";
import { wireKeys } from "./workbench/keys";
import { applyUiSettings, changeFileFont, saveUiSettings, toggleHidden, toggleSidebar, toggleThumbsGlobal } from "./workbench/settings";
import { addTab, renderTabBar, restoreTabs, saveTabsSoon, wireTabs } from "./workbench/tabs";
import { credentialStoreHint, openSettings, settingsSlot, wireSettings } from "./settings/dialog";
import { buildAiSettingsSection } from "./ai/settings";
import { checkAtStartup, wireUpdates } from "./settings/update";
import { openTerminal, terminalFocused, toggleTerminal, wireTerminals, zoomTerminal } from "./terminal";
import { openMarkdown as openMarkdownTab } from "./workbench/mdtabs";
import { markdownDefaultPrompt } from "./markdown/defaultapp";
import { closeViewer, openViewer, stepViewer, viewerAct, viewerIsOpen, wireViewer } from "./viewer/viewer";
import { parseUiSettings } from "./model/uisettings";

/** The product's web page, opened by the footer logo. */
const PRODUCT_URL = "https://orlith.app/commander";

// Before anything shows: the last theme, the column widths, then reveal.
setCommandKey(onMac);
applyTheme(storedThemeName());
loadColumnWidths();
translatePage(document.body);
document.documentElement.classList.add("ready");

function wireShell(): void {
  wireDialogs();
  wireMenus();
  wireKeys();
  wireInteraction();
  wireCopy();
  wireChooser();
  wireSidebar();
  wireConnectionManager();
  wireSync();
  wireTabs();
  wireCompare();
  tabHost.add = addTab;
  tabHost.redraw = renderTabBar;
  mergeAi.current = mergeAiHelp(byId<HTMLDialogElement>("mergeDialog"));
  wireRename();
  hooks.batchRename = (tab, side) => void openRename(tab, side);
  wireSettings();
  const aiSection = buildAiSettingsSection(credentialStoreHint());
  settingsSlot.ai = {
    open(slot) {
      if (aiSection.root.parentElement !== slot) slot.append(aiSection.root);
      return aiSection.load();
    },
    async save(_slot, report) {
      try {
        await aiSection.saveEngine();
      } catch (err) {
        report(err);
      }
      await aiSection.saveKey();
    },
  };
  wireUpdates();
  wireTerminals({ saveSettings: saveUiSettings });
  hooks.openTerminal = (tab, side) => void openTerminal(tab, side);
  hooks.toggleTerminal = toggleTerminal;
  // The panes' keys stay with the panes while they have the focus, also with the panel open.
  hooks.terminalOpen = terminalFocused;
  hooks.terminalFont = zoomTerminal;
  wireViewer();
  hooks.openViewer = openViewer;
  hooks.viewerOpen = viewerIsOpen;
  hooks.viewerClose = closeViewer;
  hooks.viewerStep = stepViewer;
  hooks.viewerAct = viewerAct;
  hooks.openMarkdown = (path) => void openMarkdown(path);
  // "Add to favourites" in a pane's menus: a session bookmark on a server pane, a global favourite otherwise.
  hooks.rememberFolder = (tab, side, path) => (isLocalSide(tab, side) ? addFavouriteFolder(path) : addSessionBookmark(tab, path));

  byId("btnSidebar").addEventListener("click", toggleSidebar);
  byId("btnTextSmaller").addEventListener("click", () => changeFileFont(-1));
  byId("btnTextBigger").addEventListener("click", () => changeFileFont(1));
  byId("btnThumbsAll").addEventListener("click", toggleThumbsGlobal);
  byId("btnHidden").addEventListener("click", toggleHidden);
  byId("btnNewTab").addEventListener("click", openConnectionManager);
  byId<HTMLButtonElement>("btnSettings").disabled = false;
  byId("btnSettings").addEventListener("click", () => void openSettings().catch(reportError));
  byId("logo").addEventListener("click", (ev) => {
    ev.preventDefault();
    OpenURL(PRODUCT_URL).catch(reportError);
  });
  // A change made just before the window closes is still written.
  window.addEventListener("pagehide", () => saveTabsSoon.flush());
  // Drives plugged in while the window was in the background show up on return.
  window.addEventListener("focus", () => void refreshSidebar());
  // The web view must not navigate to files dropped onto it.
  for (const type of ["dragover", "drop"] as const)
    window.addEventListener(type, (ev) => {
      if (ev.dataTransfer?.types.includes("Files")) ev.preventDefault();
    });
}

async function openMarkdown(path: unknown): Promise<void> {
  if (typeof path !== "string" || !path) return;
  try {
    await openMarkdownTab(path);
  } catch (err) {
    reportError(err);
  }
}

/** The default-application question runs this long after start-up. */
const DEFAULT_PROMPT_DELAY_MS = 1500;

async function start(): Promise<void> {
  wireShell();

  // 1. Settings and version, without waiting.
  GetUIScale()
    .then((text) => applyUiSettings(parseUiSettings(text)))
    .catch(() => applyUiSettings(parseUiSettings(null)))
    .then(() => refreshSidebar());
  GetVersion()
    .then((v) => (byId("version").textContent = `v${v}`))
    .catch(() => {});
  LocalHome()
    .then((h) => (page.home ||= h))
    .catch(() => {});

  // 2. Language.
  try {
    const code = (await GetLang()).trim();
    if (languages.some((l) => l.code === code)) setLanguage(code);
  } catch {
    // English stays.
  }
  translatePage(document.body);
  renderSidebar();

  // 3. Themes.
  try {
    registerCustomThemes(parseCustomThemes(await GetCustomThemes().catch(() => "")));
    const name = (await GetTheme()).trim();
    if (name && knownTheme(name)) applyTheme(name);
    else await SetTheme(storedThemeName()).catch(() => {});
  } catch {
    // The theme from local storage stays.
  }

  // The one update check of a start; only a found update shows (the pill).
  checkAtStartup();

  // 4. The agreement.
  await agreementGate();

  // 5. Saved connections (the sidebar follows).
  await refreshSessions();

  // 6. Tiles per folder.
  try {
    page.tileMap = new Map(Object.entries((await GetViewModes()) ?? {}));
  } catch {
    page.tileMap = new Map();
  }

  // 7., 8. Tabs, or the connection manager.
  if ((await restoreTabs()) === 0) openConnectionManager();

  // 9. Markdown files to open.
  on("md:open", (path: unknown) => void openMarkdown(path));
  try {
    for (const path of (await TakePendingOpenFiles()) ?? []) void openMarkdown(path);
  } catch {
    // Nothing queued.
  }
  setTimeout(() => void markdownDefaultPrompt(), DEFAULT_PROMPT_DELAY_MS);
}

start().catch(reportError);
