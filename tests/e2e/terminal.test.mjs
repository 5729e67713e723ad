// The terminal panel against the real backend and a real local shell: a command
// and its output, recolouring with the theme, "⌨" reusing the terminal to enter
// a folder whose name is a shell command, and the panel closing with the shell.

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { appWithLocalTab, catalogue, exists, fillText, goTo, pane, poll, startEnv, useBrowser } from "./harness.mjs";

const ctx = useBrowser();
const EVIL = "a'b $(touch pwned)";

/** The text the shown terminal draws, row by row. */
const screen = async (page) =>
  (await page.locator("#termBody .term-box:not([hidden]) .xterm-rows").innerText()).replace(/\u00a0/g, " ");
const waitScreen = (page, text) => poll(async () => (await screen(page)).includes(text), `terminal to show ${JSON.stringify(text)}`, 15_000);

test("a local terminal runs commands, follows the theme and enters folders by quoted name", async () => {
  const env = await startEnv(ctx, { work: { "x.txt": "x" }, [EVIL]: { "inside.txt": "i" } });
  const at = (...p) => path.join(env.home.home, ...p);
  const en = await catalogue("en");
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), { left: at("work"), right: at("work") });

  await pane(page, "local").locator('[data-act="local-terminal"]').click();
  await page.locator("#termPanel").waitFor({ state: "visible" });
  assert.equal(await page.locator("#termTitle").textContent(), fillText(en, "term.title", { host: at("work") }));
  await page.locator("#termBody .xterm").click();
  // $((…)) makes the output differ from the typed line.
  await page.keyboard.type("pwd; echo mark-$((40+2)); printf '\\033[31mRED\\033[0m\\n'");
  await page.keyboard.press("Enter");
  await waitScreen(page, "mark-42");
  assert.ok((await screen(page)).includes(at("work")));

  // A light theme switches the open terminal to the light palette at once.
  const red = page.locator("#termBody .xterm-rows span", { hasText: /^RED$/ }).first();
  const darkRed = await red.evaluate((e) => getComputedStyle(e).color);
  await page.evaluate(() => document.documentElement.style.setProperty("--bg", "#ffffff"));
  await poll(async () => (await red.evaluate((e) => getComputedStyle(e).color)) !== darkRed, "the light palette");
  assert.equal(await red.evaluate((e) => getComputedStyle(e).color), "rgb(192, 28, 40)");
  assert.equal(
    await page.locator("#termBody .xterm-viewport").first().evaluate((e) => getComputedStyle(e).backgroundColor),
    "rgb(255, 255, 255)",
  );

  // "⌨" on a pane in a folder named like a command reuses the terminal and enters the folder.
  await goTo(page, "local", at(EVIL));
  await pane(page, "local").locator('[data-act="local-terminal"]').click();
  await page.locator("#termBody .xterm").click();
  await page.keyboard.type("echo dir-$((1+1)):$PWD");
  await page.keyboard.press("Enter");
  await waitScreen(page, `dir-2:${at(EVIL)}`);
  assert.equal(await page.locator("#termBody .term-box").count(), 1);
  assert.equal(await exists(at("work", "pwned")), false);
  assert.equal(await exists(at(EVIL, "pwned")), false);

  // The shell ending closes the panel; "✕" ends a new one.
  await page.keyboard.type("exit");
  await page.keyboard.press("Enter");
  await page.locator("#termPanel").waitFor({ state: "hidden" });
  assert.equal(await page.locator("#logMsg").textContent(), fillText(en, "term.closed"));
  await page.keyboard.press("Control+Backquote");
  await page.locator("#termPanel").waitFor({ state: "visible" });
  await page.locator("#termClose").click();
  await page.locator("#termPanel").waitFor({ state: "hidden" });
  assert.equal(await page.locator("#termBody .term-box").count(), 0);
  assert.deepEqual(errors, []);
});

test("several terminals in one tab keep their own output; the strip adds, switches and closes them", async () => {
  const env = await startEnv(ctx, { work: {} });
  const en = await catalogue("en");
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), { left: env.home.home, right: env.home.home });
  const entries = page.locator("#termTabs [role=tab]");
  const typeLine = async (text) => {
    await page.locator("#termBody .term-box:not([hidden]) .xterm").click();
    await page.keyboard.type(text);
    await page.keyboard.press("Enter");
  };

  await pane(page, "local").locator('[data-act="local-terminal"]').click();
  await typeLine("echo first-$((1+1))");
  await waitScreen(page, "first-2");

  // "+" starts a second shell beside the first, shown at once.
  assert.equal(await page.locator("#termNew").getAttribute("title"), en["term.new"].replace("⇧⌘", "Ctrl+Shift+"));
  await page.locator("#termNew").click();
  await poll(async () => (await entries.count()) === 2, "a second terminal in the strip");
  assert.equal(await entries.nth(1).getAttribute("aria-selected"), "true");
  await typeLine("echo second-$((2+2))");
  await waitScreen(page, "second-4");
  assert.ok(!(await screen(page)).includes("first-2"));

  // Ctrl+PageUp in the terminal goes back to the first, which kept its output.
  await page.keyboard.press("Control+PageUp");
  await poll(async () => (await entries.nth(0).getAttribute("aria-selected")) === "true", "the first terminal shown");
  await waitScreen(page, "first-2");
  assert.ok(!(await screen(page)).includes("second-4"));
  // The strip's entries take the keyboard: the arrow moves on, Delete closes.
  await entries.nth(0).focus();
  await page.keyboard.press("ArrowRight");
  await poll(async () => (await entries.nth(1).getAttribute("aria-selected")) === "true", "the second terminal shown");
  await waitScreen(page, "second-4");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("Delete");

  // The first closed: the second is left and still runs.
  await poll(async () => (await entries.count()) === 1, "one terminal left");
  assert.equal(await page.locator("#termBody .term-box").count(), 1);
  await waitScreen(page, "second-4");
  await typeLine("echo still-$((3+3))");
  await waitScreen(page, "still-6");
  assert.deepEqual(errors, []);
});

/** The resident memory of a process, in MiB. */
async function rssMiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

test("a flood of output while the page stops reading keeps memory flat, and Ctrl+C takes effect at once", async () => {
  const env = await startEnv(ctx, { work: {} });
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), { left: env.home.home, right: env.home.home });
  await pane(page, "local").locator('[data-act="local-terminal"]').click();
  await page.locator("#termBody .xterm").click();
  await page.keyboard.type("yes 0123456789abcdefghijklmnopqrstuvwxyz");
  await page.keyboard.press("Enter");
  await waitScreen(page, "0123456789abcdefghijklmnopqrstuvwxyz");

  // The page stops taking anything for a while: its script is busy.
  const pid = env.backend().pid;
  const before = await rssMiB(pid);
  let peak = before;
  const sampler = setInterval(() => void rssMiB(pid).then((m) => (peak = Math.max(peak, m)), () => {}), 100);
  await page.evaluate(() => {
    const end = Date.now() + 6000;
    while (Date.now() < end);
  });
  clearInterval(sampler);
  // Unbounded, the backend took in tens of MiB a second here.
  assert.ok(peak - before < 64, `memory grew from ${before.toFixed(0)} to ${peak.toFixed(0)} MiB`);

  // The interrupt reaches the shell, and what was held back is drawn within moments, not minutes.
  const typed = Date.now();
  await page.keyboard.press("Control+C");
  await page.keyboard.type("echo done-$((4+5))");
  await page.keyboard.press("Enter");
  await waitScreen(page, "done-9");
  const delay = Date.now() - typed;
  // Generous for a loaded test machine; without flow control it took over a minute.
  assert.ok(delay < 3000, `the prompt came back after ${delay} ms`);
  assert.deepEqual(errors, []);
});
