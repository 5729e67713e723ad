// The settings dialog against the real backend: language and theme applied and
// stored, Cancel undoing a previewed theme, a custom profile saved and deleted,
// the update pill from a local feed; and extracting a local zip from the context menu.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { answerConfirm, appWithLocalTab, catalogue, configTree, fillText, launchBrowser, makeHome, pane, poll, row, startBackend } from "./harness.mjs";

let home, backend, browser, en, de, feed;

before(async () => {
  home = await makeHome({
    arc: { pack: { "mine.txt": "the user's own" } },
    ...(await configTree()),
  });
  // An archive made by the system's zip, beside a folder of its name.
  await mkdir(path.join(home.home, "src", "docs"), { recursive: true });
  await writeFile(path.join(home.home, "src", "docs", "a.txt"), "alpha");
  execFileSync("zip", ["-qr", path.join(home.home, "arc", "pack.zip"), "docs"], { cwd: path.join(home.home, "src") });

  feed = createServer((req, res) => {
    res.setHeader("Content-Type", "application/json");
    res.end(JSON.stringify({ version: "9.9.9", notes: "Fixes\n<b>not bold</b>" }));
  });
  await new Promise((r) => feed.listen(0, "127.0.0.1", r));
  backend = await startBackend({ ...home, env: { ORLITH_UPDATE_FEED: `http://127.0.0.1:${feed.address().port}/feed.json` } });
  browser = await launchBrowser();
  en = await catalogue("en");
  de = await catalogue("de");
});

after(async () => {
  await browser?.close();
  await backend?.stop();
  await home?.remove();
  feed?.close();
});

const config = (name) => path.join(home.config, "OrlithCommander", name);
const cssVar = (page, name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(`--${n}`).trim(), name);

async function openSettings(page) {
  await page.locator("#btnSettings:not([disabled])").click();
  await page.locator("#settingsDialog[open]").waitFor();
}

test("language and theme are applied, stored, and Cancel undoes a previewed theme", async () => {
  const { page, errors } = await appWithLocalTab(browser, backend);
  await openSettings(page);
  await page.selectOption("#setTheme", "Ocean");
  assert.equal(await cssVar(page, "bg"), "#224fbc", "the theme is previewed at once");
  await page.selectOption("#setLang", "de");
  await page.locator('#settingsDialog button[value="save"]').click();
  await poll(async () => (await readFile(config("theme.txt"), "utf8").catch(() => "")).trim() === "Ocean", "theme.txt");
  await poll(async () => (await readFile(config("lang.txt"), "utf8").catch(() => "")).trim() === "de", "lang.txt");
  assert.equal(await page.locator("#btnSettings").getAttribute("title"), de["btn.settings"]);
  assert.equal(await page.locator("#logMsg").textContent(), de["status.settingsSaved"]);

  await openSettings(page);
  await page.selectOption("#setTheme", "Novel");
  assert.equal(await cssVar(page, "bg"), "#dfdbc3");
  await page.locator('#settingsDialog button[value="cancel"]').click();
  assert.equal(await cssVar(page, "bg"), "#224fbc", "Cancel brings the theme in use back");
  assert.equal((await readFile(config("theme.txt"), "utf8")).trim(), "Ocean");

  // Back to English for the tests that follow.
  await openSettings(page);
  await page.selectOption("#setLang", "en");
  await page.locator('#settingsDialog button[value="save"]').click();
  await poll(async () => (await readFile(config("lang.txt"), "utf8").catch(() => "")).trim() === "en", "lang.txt en");
  assert.deepEqual(errors, []);
  await page.close();
});

test("Save keeps every good value: an out-of-range auto-close time and a failing engine change do not hold back the rest", async () => {
  // The engine setting cannot be written where a folder stands in its place (an
  // earlier case may have saved an engine there).
  await rm(config("engine.txt"), { force: true });
  await mkdir(config("engine.txt"));
  const { page, errors } = await appWithLocalTab(browser, backend);
  try {
    await openSettings(page);
    await page.fill("#setErrHide", "75");
    await page.selectOption("#setTheme", "Grass");
    await page.locator("#aiEngine").selectOption("api");
    await page.selectOption("#setLang", "de");
    await page.locator('#settingsDialog button[value="save"]').click();
    await page.locator("#settingsDialog:not([open])").waitFor({ state: "attached" });
    await poll(async () => (await readFile(config("theme.txt"), "utf8").catch(() => "")).trim() === "Grass", "theme.txt");
    await poll(async () => (await readFile(config("lang.txt"), "utf8").catch(() => "")).trim() === "de", "lang.txt");
    await poll(async () => (await page.locator("#log").getAttribute("class")) === "err", "the engine failure reported");
    assert.notEqual(await page.locator("#logMsg").textContent(), de["status.settingsSaved"]);
    const ui = JSON.parse((await readFile(config("uiscale.json"), "utf8").catch(() => "")) || "{}");
    assert.notEqual(ui.dialogHide, 75, "the out-of-range time is ignored");

    // The language change translated the AI section and left its controls in place.
    await openSettings(page);
    await page.locator("#settingsAiSlot #aiEngine").waitFor();
    await page.locator("#settingsAiSlot #aiApiKey").waitFor();
    assert.equal(await page.locator('#settingsAiSlot [data-i18n="settings.aiAccess"]').textContent(), de["settings.aiAccess"]);
    assert.equal(await page.locator('#settingsAiSlot [data-i18n="settings.apikeyLabel"]').textContent(), de["settings.apikeyLabel"]);
    await page.selectOption("#setLang", "en");
    await page.selectOption("#setTheme", "Orlith");
    await page.locator('#settingsDialog button[value="save"]').click();
    await poll(async () => (await readFile(config("lang.txt"), "utf8").catch(() => "")).trim() === "en", "lang.txt en");
    assert.deepEqual(errors, []);
  } finally {
    await rm(config("engine.txt"), { recursive: true, force: true });
    await page.close();
  }
});

test("a custom profile: built-in names refused, saved, deleted back to the default theme", async () => {
  const { page, errors } = await appWithLocalTab(browser, backend);
  await openSettings(page);
  await page.locator("#setNewProfile").click();
  const editor = page.locator("#profileDialog[open]");
  await editor.waitFor();
  for (const taken of ["Orlith", "Pro"]) {
    await page.fill("#profName", taken);
    await page.locator("#profSave").click();
    assert.equal(await editor.locator(".err").textContent(), en["err.profileBuiltin"]);
  }
  // The default theme's 8-digit line colour comes into the editor cut to 6 digits.
  await page.selectOption("#profBase", "Orlith");
  assert.equal(await page.locator('#profGrid input[data-var="line"]').inputValue(), "#384966");
  // A colour change shows on the whole page while editing.
  await page.locator('#profGrid input[data-var="bg"]').evaluate((input) => {
    input.value = "#123456";
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  assert.equal(await cssVar(page, "bg"), "#123456");
  await page.fill("#profName", "Mine");
  await page.locator("#profSave").click();
  await editor.waitFor({ state: "hidden" });
  const stored = await poll(async () => JSON.parse((await readFile(config("custom-themes.json"), "utf8").catch(() => "")) || "{}").Mine, "custom theme");
  assert.equal(stored.bg, "#123456");
  assert.equal(stored.line, "#384966", "colours are kept in 6-digit form");
  // The settings take the saved profile once the editor's close event has run (a task after it hides).
  await poll(async () => (await page.locator("#setTheme").inputValue()) === "Mine", "the saved profile chosen");
  assert.equal(await page.locator("#setDelProfile").isDisabled(), false);

  await page.locator("#setDelProfile").click();
  await answerConfirm(page, fillText(en, "confirm.delProfile", { name: "Mine" }));
  await poll(async () => (await cssVar(page, "bg")) === "#1b2636", "the default theme to take over");
  assert.equal(await page.locator("#setTheme").inputValue(), "Orlith");
  await page.locator('#settingsDialog button[value="cancel"]').click();
  assert.equal(await cssVar(page, "bg"), "#1b2636", "Cancel does not bring a deleted theme back");
  assert.equal(JSON.parse(await readFile(config("custom-themes.json"), "utf8")).Mine, undefined);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a newer version in the feed shows the pill and its notes as text", async () => {
  const { page, errors } = await appWithLocalTab(browser, backend);
  const pill = page.locator("#updatePill:not([hidden])");
  await pill.waitFor();
  assert.equal(await pill.textContent(), fillText(en, "pill.update", { version: "9.9.9" }));
  await pill.click();
  await page.locator("#updateDialog[open]").waitFor();
  assert.equal(await page.locator("#updNotes").textContent(), "Fixes\n<b>not bold</b>");
  assert.equal(await page.locator("#updNotes b").count(), 0);
  await page.locator('#updateDialog button[value="later"]').click();
  assert.deepEqual(errors, []);
  await page.close();
});

test("a local zip is extracted from the context menu into a free folder, which is selected", async () => {
  const { page, errors } = await appWithLocalTab(browser, backend, { left: path.join(home.home, "arc") });
  await row(page, "local", "pack.zip").click({ button: "right" });
  await page.locator("#ctxMenu .mi", { hasText: en["menu.extractHere"] }).click();
  await pane(page, "local").locator('.row.sel[data-name="pack-2"]').waitFor();
  assert.equal(await readFile(path.join(home.home, "arc", "pack-2", "docs", "a.txt"), "utf8"), "alpha");
  assert.equal(await readFile(path.join(home.home, "arc", "pack", "mine.txt"), "utf8"), "the user's own");
  assert.equal(await page.locator("#logMsg").textContent(), fillText(en, "status.extracted", { name: "pack.zip" }));
  assert.deepEqual(errors, []);
  await page.close();
});
