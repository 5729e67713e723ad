// The habits of two-pane file managers against the real backend: messages in
// the user's language, moving to the other pane (on one side and from a
// server), quick search, where the cursor stands, the keep-or-replace
// question naming what exists, and typed paths in their plain form.

import assert from "node:assert/strict";
import { open, readFile, stat, utimes, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  appWithLocalTab,
  catalogue,
  configTree,
  exists,
  fillText,
  goTo,
  launchBrowser,
  makeHome,
  openApp,
  openServerTab,
  pane,
  poll,
  row,
  startBackend,
  statusText,
  summaryIn,
} from "./harness.mjs";
import { sshdUnavailable, startSshd } from "./sshd.mjs";

const noSshd = await sshdUnavailable();
let home, backend, browser, en, ja;

before(async () => {
  home = await makeHome({
    names: { "keep.txt": "keep", "other.txt": "other" },
    mv: { "go.txt": "going", "stay.txt": "staying" },
    mvdst: { "here.txt": "here" },
    find: { "alpha.txt": "", "notes.md": "", "readme.md": "", "report.txt": "", "zeta.txt": "" },
    up: { a: { "in-a.txt": "" }, b: { "in-b.txt": "" }, c: { deep: { "x.txt": "" } }, "z.txt": "" },
    clash: { "a.txt": "new a", "b.txt": "new b", "c.txt": "c", "d.txt": "d", "e.txt": "e", "f.txt": "f", "g.txt": "g", "fresh.txt": "fresh" },
    clashdst: { "a.txt": "old a", "b.txt": "newer b", "c.txt": "", "d.txt": "", "e.txt": "", "f.txt": "", "g.txt": "" },
    down: { "x.txt": "x" },
    ...(await configTree()),
  });
  // b.txt in the target was changed after the one that would replace it.
  const old = new Date("2024-01-01T10:00:00Z");
  const later = new Date("2025-01-01T10:00:00Z");
  for (const n of ["a.txt", "b.txt"]) await utimes(at("clash", n), later, later);
  await utimes(at("clashdst", "a.txt"), old, old);
  await utimes(at("clashdst", "b.txt"), new Date("2026-01-01T10:00:00Z"), new Date("2026-01-01T10:00:00Z"));
  backend = await startBackend(home);
  browser = await launchBrowser();
  en = await catalogue("en");
  ja = await catalogue("ja");
});

after(async () => {
  await browser?.close();
  await backend?.stop();
  await home?.remove();
});

function at(...parts) {
  return path.join(home.home, ...parts);
}
const t = (key, params = {}) => fillText(en, key, params);
const langFile = () => path.join(home.config, "OrlithCommander", "lang.txt");
const app = (left, right) => appWithLocalTab(browser, backend, { left: at(left), right: at(right) });
const current = (page, side) => pane(page, side).locator(".row.cur:not([hidden])").evaluateAll((rows) => rows.map((r) => r.dataset.name));
const waitFor = (what, check, ms) => poll(check, what, ms);

/** The copy dialog's result line once the job has ended. */
async function result(page) {
  const line = page.locator("#copyDialog .copy-line.result");
  await line.waitFor({ timeout: 60_000 });
  return { text: await line.textContent(), ok: await line.evaluate((l) => l.classList.contains("ok")) };
}

async function closeDialog(page) {
  await page.locator("#copyDialog button.close").click();
  await page.locator("#copyDialog:not([open])").waitFor({ state: "attached" });
}

const GERMAN = /kopiert|übersprungen|verschoben|abgebrochen|Fehler|existiert|Ziel|Verbindung/;

test("a rename onto a taken name says so in Japanese; the prompt keeps the typed name", async () => {
  await writeFile(langFile(), "ja");
  try {
    const { page, errors } = await app("names", "names");
    await row(page, "remote", "keep.txt").click();
    await page.keyboard.press("F2");
    const input = page.locator("#promptDialog[open] input");
    await input.fill("other.txt");
    await input.press("Enter");
    const refused = page.locator("#promptDialog[open] .err:not([hidden])");
    await refused.waitFor();
    assert.equal(await refused.textContent(), ja["code.exists"]);
    assert.equal(await statusText(page), ja["code.exists"]);
    assert.equal(await input.inputValue(), "other.txt");
    assert.equal(await readFile(at("names", "other.txt"), "utf8"), "other");
    await page.keyboard.press("Escape");
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await writeFile(langFile(), "en");
  }
});

test("a copy's summary in English has no German word, nor has the keep-or-replace question", async () => {
  const { page, errors } = await app("clash", "clashdst");
  await page.keyboard.press("Tab");
  await row(page, "local", "a.txt").click();
  await page.keyboard.press("Control+a");
  await page.keyboard.press("F5");
  const ask = page.locator("#copyConfirmDialog[open]");
  await ask.waitFor();
  // The first five taken names, then how many more; b.txt is newer in the target.
  assert.equal(await ask.locator(".clash-head").textContent(), t("copyc.exists", { n: 7 }));
  const items = await ask.locator(".clash li").evaluateAll((lis) => lis.map((li) => ({ text: li.textContent, newer: li.classList.contains("newer") })));
  assert.deepEqual(items, [
    { text: "a.txt", newer: false },
    { text: `b.txt${t("copyc.newer")}`, newer: true },
    { text: "c.txt", newer: false },
    { text: "d.txt", newer: false },
    { text: "e.txt", newer: false },
    { text: t("copyc.more", { n: 2 }), newer: false },
  ]);
  await ask.locator('button[value="merge"]').click();
  const end = await result(page);
  assert.equal(end.text, `✓ ${t("copy.done", { summary: summaryIn(en, [["copied", 1], ["skipped", 7]]) })}`);
  assert.doesNotMatch(end.text, GERMAN);
  assert.equal(await readFile(at("clashdst", "b.txt"), "utf8"), "newer b");
  await closeDialog(page);
  assert.deepEqual(errors, []);
  await page.close();
});

test("Shift+F6 moves the file to the other pane, and Mod+Z brings it back", async () => {
  const { page, errors } = await app("mv", "mvdst");
  await row(page, "local", "go.txt").click();
  await page.keyboard.press("Shift+F6");
  await row(page, "remote", "go.txt").waitFor();
  await row(page, "local", "go.txt").waitFor({ state: "detached" });
  assert.equal(await readFile(at("mvdst", "go.txt"), "utf8"), "going");
  assert.equal(await exists(at("mv", "go.txt")), false);
  assert.equal(await statusText(page), t("status.moved", { summary: summaryIn(en, [["moved", 1]]) }));

  // The context menu offers the same; F6 alone stays batch rename (no move).
  await row(page, "local", "stay.txt").click({ button: "right" });
  assert.ok((await page.locator("#ctxMenu .mi").allTextContents()).includes(t("menu.moveRight")));
  await page.keyboard.press("Escape");

  await page.keyboard.press("Control+z");
  await row(page, "local", "go.txt").waitFor();
  await row(page, "remote", "go.txt").waitFor({ state: "detached" });
  assert.equal(await readFile(at("mv", "go.txt"), "utf8"), "going");
  assert.equal(await exists(at("mvdst", "go.txt")), false);
  assert.equal(await statusText(page), t("undo.done", { what: t("undo.lblMove", { n: 1 }) }));
  assert.deepEqual(errors, []);
  await page.close();
});

test("typing a name's start moves the cursor there and runs no command; Escape forgets it", async () => {
  const { page, errors } = await app("find", "find");
  await pane(page, "remote").locator(".listing").click({ position: { x: 5, y: 200 } });
  await page.keyboard.type("rep");
  assert.deepEqual(await current(page, "remote"), ["report.txt"]);
  assert.equal(await pane(page, "remote").locator(".qsearch").textContent(), "rep");
  assert.equal(await page.locator("dialog[open]").count(), 0, "letters open nothing");
  await page.keyboard.press("Escape");
  assert.ok(await pane(page, "remote").locator(".qsearch").isHidden());
  // A new search starts from the top: "n" is notes.md, not a continuation of "rep".
  await page.keyboard.type("n");
  assert.deepEqual(await current(page, "remote"), ["notes.md"]);
  // After the pause a letter starts afresh too.
  await page.waitForTimeout(1400);
  await page.keyboard.type("z");
  assert.deepEqual(await current(page, "remote"), ["zeta.txt"]);
  // No match leaves the cursor where it was.
  await page.keyboard.type("q");
  assert.deepEqual(await current(page, "remote"), ["zeta.txt"]);
  assert.ok(await pane(page, "remote").locator(".qsearch.miss").isVisible());
  assert.deepEqual(errors, []);
  await page.close();
});

test("entering a folder puts the cursor on its first row, Backspace on the folder one came from", async () => {
  const { page, errors } = await app("up", "up");
  await row(page, "remote", "b").dblclick();
  await row(page, "remote", "in-b.txt").waitFor();
  assert.deepEqual(await current(page, "remote"), ["in-b.txt"]);
  await page.keyboard.press("Backspace");
  await row(page, "remote", "z.txt").waitFor();
  await waitFor("cursor on b", async () => (await current(page, "remote"))[0] === "b");
  // Refreshed, it stays there; Enter on it goes back in.
  await page.keyboard.press("F3");
  await page.waitForTimeout(200);
  assert.deepEqual(await current(page, "remote"), ["b"]);
  await page.keyboard.press("ArrowDown");
  assert.deepEqual(await current(page, "remote"), ["c"]);

  // A typed path is listed in its plain form, so "↑" goes to its real parent.
  const bar = pane(page, "remote").locator("input.path");
  await bar.fill(`${at("up")}//a/../c/./deep`);
  await bar.press("Enter");
  await row(page, "remote", "x.txt").waitFor();
  assert.equal(await bar.inputValue(), at("up", "c", "deep"));
  await pane(page, "remote").locator('[data-act="remote-up"]').click();
  await row(page, "remote", "deep").waitFor();
  assert.equal(await bar.inputValue(), at("up", "c"));
  assert.deepEqual(await current(page, "remote"), ["deep"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the local tab's right terminal button is a local one; the permissions column fits at the largest font", async () => {
  const { page, errors } = await app("up", "up");
  assert.equal(await pane(page, "remote").locator('[data-act="terminal"]').getAttribute("title"), t("act.localTerminal"));
  // Shortcut tooltips name Ctrl here, not the command key.
  assert.match(await page.locator("#btnTextBigger").getAttribute("title"), /Ctrl\+/);
  for (let i = 0; i < 12; i++) await page.locator("#btnTextBigger").click();
  const perm = pane(page, "remote").locator(".row:not([hidden]) .c-perm").first();
  await waitFor("largest font", async () => (await perm.evaluate((c) => getComputedStyle(c).fontSize)) !== "12px");
  await perm.evaluate((c) => (c.textContent = "0777 rwxrwxrwx"));
  assert.ok(await perm.evaluate((c) => c.scrollWidth <= c.clientWidth), "0777 rwxrwxrwx is not cut");
  for (let i = 0; i < 12; i++) await page.locator("#btnTextSmaller").click();
  assert.deepEqual(errors, []);
  await page.close();
});

test("a server-to-local move stopped halfway removes on the server only what arrived", { skip: noSshd || false }, async () => {
  const sshd = await startSshd({ "a-small.txt": "small", "b-big.bin": "" });
  try {
    // Sparse: long enough to stop it mid-way, no disk spent.
    const big = await open(path.join(sshd.folder, "b-big.bin"), "r+");
    await big.truncate(1024 ** 3);
    await big.close();
    const { page, errors } = await openApp(browser, backend);
    await openServerTab(page, sshd, { name: "mv", firstName: "b-big.bin" });
    // "~" in a server pane is the server's home, shown as its real path.
    const bar = pane(page, "remote").locator("input.path");
    await bar.fill(`~/${path.basename(sshd.folder)}/../${path.basename(sshd.folder)}`);
    await bar.press("Enter");
    await waitFor("server home", async () => (await bar.inputValue()) === sshd.folder);
    await row(page, "remote", "b-big.bin").waitFor();
    await goTo(page, "local", at("down"));

    await row(page, "remote", "a-small.txt").click();
    await row(page, "remote", "b-big.bin").click({ modifiers: ["Shift"] });
    await page.keyboard.press("Shift+F6");
    const dialog = page.locator("#copyDialog[open]");
    await dialog.waitFor();
    assert.equal(await dialog.locator("h3").textContent(), t("move.title"));
    // Stopped while the big file is on its way: the small one has arrived.
    await waitFor("big file under way", async () => (await dialog.locator(".copy-line").textContent()).includes("b-big.bin"), 30_000);
    await dialog.locator("button.stop").click();
    const end = await result(page);
    assert.equal(end.ok, false);
    assert.doesNotMatch(end.text, GERMAN);
    assert.ok(end.text.includes(t("move.removed", { n: 1 })), end.text);

    assert.equal(await readFile(at("down", "a-small.txt"), "utf8"), "small");
    assert.equal(await exists(path.join(sshd.folder, "a-small.txt")), false, "what arrived is gone from the server");
    assert.equal((await stat(path.join(sshd.folder, "b-big.bin"))).size, 1024 ** 3, "what did not arrive stays whole on the server");
    await closeDialog(page);
    await row(page, "remote", "a-small.txt").waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await sshd.stop();
  }
});

test("once the program is gone, the page says so in the user's language", async () => {
  const own = await makeHome({ "a.txt": "", ...(await configTree()) });
  const gone = await startBackend(own);
  try {
    const { page, errors } = await appWithLocalTab(browser, gone);
    await gone.stop();
    await page.keyboard.press("F3");
    await waitFor("disconnected", async () => (await statusText(page)) === t("code.disconnected"));
    assert.deepEqual(errors.filter((e) => !/WebSocket|ERR_CONNECTION_REFUSED/.test(e)), []);
    await page.close();
  } finally {
    await gone.stop();
    await own.remove();
  }
});
