// The shell against the real backend: the agreement gate, the connection
// manager's local tab, tabs and follow mode surviving a restart, the path
// bar, popup menus at the window's edge, and the interface language.

import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { agreementVersion, catalogue, exists, openApp, pane, rowNames, startBackend, startEnv, tabNames, useBrowser } from "./harness.mjs";

const ctx = useBrowser();

async function setup(tree, configFiles = {}, opts = {}) {
  const env = await startEnv(ctx, tree, configFiles, opts);
  return { home: env.home, backend: env.backend(), configDir: env.configDir };
}

/** Opens a local tab through the connection manager shown when no tab is saved. */
async function openLocalTab(page) {
  await page.locator("#connDialog[open] #lmLocal").click();
  await pane(page, "remote").locator(".row").first().waitFor();
}

async function waitForFile(file, predicate) {
  for (let i = 0; i < 100; i++) {
    const text = await readFile(file, "utf8").catch(() => "");
    if (predicate(text)) return text;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${file} never matched`);
}

test("the agreement must be read to the end and accepted before the connection manager opens", async () => {
  const { backend, configDir, home } = await setup({ "a.txt": "" }, {}, { agreement: false });
  const { page, errors } = await openApp(ctx.browser, backend);

  await page.locator("#eula").waitFor();
  assert.equal(await page.locator("#connDialog").getAttribute("open"), null, "nothing behind the gate yet");
  assert.ok(await page.locator("#eulaAccept").isDisabled());
  // Everything behind the overlay is inert: "＋" cannot be reached with the keyboard or pressed.
  await page.locator("#btnNewTab").focus();
  await page.keyboard.press("Enter");
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press("Tab");
    assert.ok(await page.evaluate(() => !document.activeElement || document.activeElement === document.body || !!document.activeElement.closest("#eula")));
  }
  await page.locator("#btnNewTab").click({ force: true, timeout: 2000 }).catch(() => {});
  await page.waitForTimeout(200);
  assert.equal(await page.locator("#connDialog").getAttribute("open"), null, "nothing opened behind the gate");
  await page.locator("#eulaText").evaluate((el) => (el.scrollTop = el.scrollHeight));
  await page.locator("#eulaAccept:not([disabled])").click();
  await page.locator("#eula").waitFor({ state: "hidden" });
  assert.equal(await waitForFile(path.join(configDir, "eula.txt"), Boolean), await agreementVersion());

  await openLocalTab(page);
  assert.deepEqual((await rowNames(page, "local")).filter((n) => n === "a.txt"), ["a.txt"]);
  assert.equal(await pane(page, "local").locator("input.path").inputValue(), home.home);

  // Accepted once, the gate stays open on the next start.
  await waitForFile(path.join(configDir, "tabs.json"), (t) => t.includes(home.home));
  await page.reload();
  await pane(page, "local").locator('.row[data-name="a.txt"]').waitFor();
  assert.ok(await page.locator("#eula").isHidden());

  // Closing the last tab brings the connection manager back, and nothing is stored.
  await page.locator("#tabs .tab .x").click();
  await page.locator("#connDialog[open]").waitFor();
  assert.equal(await page.locator("#tabs .tab").count(), 0);
  assert.equal(await waitForFile(path.join(configDir, "tabs.json"), (t) => t === "[]"), "[]");
  assert.deepEqual(errors, []);
  await page.close();
});

test("tabs and follow mode come back after the backend restarts", async () => {
  const { home, backend, configDir } = await setup({ Photos: { "p.jpg": "x" }, Docs: { "d.txt": "" } });
  let { page, errors } = await openApp(ctx.browser, backend);
  await openLocalTab(page);

  // A second tab, left on Docs.
  await page.locator("#btnNewTab").click();
  await openLocalTab(page);
  await pane(page, "local").locator("input.path").fill(path.join(home.home, "Docs"));
  await pane(page, "local").locator("input.path").press("Enter");
  await pane(page, "local").locator('.row[data-name="d.txt"]').waitFor();

  // Back in the first tab: follow on, then a folder chosen on the left shows on the right as tiles;
  // of two folders clicked in quick succession only the second is listed.
  await page.locator("#tabs .tab").first().locator(".name").click();
  await pane(page, "local").locator('[data-act="follow"]').click();
  await pane(page, "local").locator('.row[data-name="Docs"]').click();
  await pane(page, "local").locator('.row[data-name="Photos"]').click();
  await pane(page, "remote").locator('.row[data-name="p.jpg"]').waitFor();
  await page.waitForTimeout(300);
  assert.deepEqual(await rowNames(page, "remote"), ["p.jpg"]);
  assert.equal(await pane(page, "remote").locator("input.path").inputValue(), path.join(home.home, "Photos"));
  assert.ok(await pane(page, "remote").locator(".listing").evaluate((el) => el.classList.contains("tiles")));

  const saved = JSON.parse(await waitForFile(path.join(configDir, "tabs.json"), (t) => t.includes("Photos") && t.includes("Docs")));
  assert.deepEqual(saved, [
    { local: true, sessionId: "", localDir: home.home, remoteDir: path.join(home.home, "Photos"), follow: true },
    { local: true, sessionId: "", localDir: path.join(home.home, "Docs"), remoteDir: home.home, follow: false },
  ]);
  assert.deepEqual(errors, []);
  await page.close();

  await backend.stop();
  const again = await startBackend(home);
  ctx.cleanups.push(() => again.stop());
  ({ page, errors } = await openApp(ctx.browser, again));
  await page.locator("#tabs .tab").nth(1).waitFor();
  assert.equal(await page.locator("#tabs .tab").count(), 2);
  assert.ok(await page.locator("#connDialog").evaluate((d) => !d.open), "restored tabs keep the manager closed");

  // The last restored tab is current; the first holds the follow tab.
  await pane(page, "local").locator('.row[data-name="d.txt"]').waitFor();
  await page.locator("#tabs .tab").first().locator(".name").click();
  await pane(page, "remote").locator('.row[data-name="p.jpg"]').waitFor();
  assert.ok(await pane(page, "local").locator('[data-act="follow"]').evaluate((b) => b.classList.contains("on")));
  assert.ok(await pane(page, "remote").locator(".listing").evaluate((el) => el.classList.contains("tiles")));
  assert.ok(await pane(page, "remote").locator('[data-act="view"]').isDisabled(), "tiles are forced while following");
  assert.deepEqual(errors, []);
  await page.close();
});

test("closing an inactive tab takes it off the bar at once; F7 then acts on the tab that is shown", async () => {
  const { home, backend } = await setup({ closed: { "c.txt": "" }, shown: { "s.txt": "" } });
  const { page, errors } = await openApp(ctx.browser, backend);
  await openLocalTab(page);
  const bar = (side) => pane(page, side).locator("input.path");
  for (const side of ["local", "remote"]) {
    await bar(side).fill(path.join(home.home, "closed"));
    await bar(side).press("Enter");
    await pane(page, side).locator('.row[data-name="c.txt"]').waitFor();
  }
  await page.locator("#btnNewTab").click();
  await openLocalTab(page);
  for (const side of ["local", "remote"]) {
    await bar(side).fill(path.join(home.home, "shown"));
    await bar(side).press("Enter");
    await pane(page, side).locator('.row[data-name="s.txt"]').waitFor();
  }

  // ✕ on the first, inactive tab: gone from the bar at once, the second stays shown.
  await page.locator("#tabs .tab").first().locator(".x").click();
  assert.equal(await page.locator("#tabs .tab").count(), 1);
  await page.locator("#tabs .tab").first().locator(".name").click();
  assert.equal(await bar("remote").inputValue(), path.join(home.home, "shown"));
  await page.keyboard.press("F7");
  const input = page.locator("#promptDialog[open] input");
  await input.fill("made");
  await input.press("Enter");
  await pane(page, "remote").locator('.row[data-name="made"]').waitFor();
  assert.ok(await exists(path.join(home.home, "shown", "made")));
  assert.ok(!(await exists(path.join(home.home, "closed", "made"))), "nothing in the closed tab's folder");
  assert.equal((await tabNames(page)).length, 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test("unreadable saved tabs restore nothing and open the connection manager", async () => {
  const { backend } = await setup({}, { "tabs.json": "[{broken" });
  const { page, errors } = await openApp(ctx.browser, backend);
  await page.locator("#connDialog[open]").waitFor();
  assert.equal(await page.locator("#tabs .tab").count(), 0);
  // Escape does not leave the page without any tab.
  await page.keyboard.press("Escape");
  await page.waitForTimeout(100);
  assert.ok(await page.locator("#connDialog").evaluate((d) => d.open));
  assert.deepEqual(errors, []);
  await page.close();
});

test("Enter in an empty path bar goes home; a folder that cannot be listed leaves the pane as it was", async () => {
  const { home, backend } = await setup({ Docs: { "d.txt": "" } });
  const { page, errors } = await openApp(ctx.browser, backend);
  await openLocalTab(page);
  const bar = pane(page, "remote").locator("input.path");

  await bar.fill(path.join(home.home, "Docs"));
  await bar.press("Enter");
  await pane(page, "remote").locator('.row[data-name="d.txt"]').waitFor();

  await bar.fill(path.join(home.home, "no-such-folder"));
  await bar.press("Enter");
  await page.locator("#log.err").waitFor();
  assert.equal(await bar.inputValue(), path.join(home.home, "Docs"));
  assert.deepEqual(await rowNames(page, "remote"), ["d.txt"]);

  await bar.fill("");
  await bar.press("Enter");
  await pane(page, "remote").locator('.row[data-name="Docs"]').waitFor();
  assert.equal(await bar.inputValue(), home.home);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a context menu opened at the bottom-right corner stays inside the window", async () => {
  const { backend } = await setup({ "a.txt": "" });
  const { page, errors } = await openApp(ctx.browser, backend);
  await openLocalTab(page);

  const viewport = page.viewportSize();
  const box = await pane(page, "remote").locator(".listing").boundingBox();
  const menu = page.locator("#ctxMenu");
  // The empty space at the listing's bottom-right corner, a few px from the window's edges.
  await page.mouse.click(box.x + box.width - 2, box.y + box.height - 2, { button: "right" });
  await menu.waitFor();
  const m = await menu.boundingBox();
  assert.ok(m.width > 100 && m.height > 40, "a real menu");
  assert.ok(m.x >= 0 && m.y >= 0, "not pushed off the top-left");
  assert.ok(m.x + m.width <= viewport.width - 6 + 0.5, `right edge ${m.x + m.width}`);
  assert.ok(m.y + m.height <= viewport.height - 6 + 0.5, `bottom edge ${m.y + m.height}`);

  // A row's menu, then Escape closes it.
  await pane(page, "remote").locator('.row[data-name="a.txt"]').click({ button: "right" });
  await menu.waitFor();
  assert.ok((await menu.locator(".mi").count()) >= 2);
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "hidden" });
  assert.deepEqual(errors, []);
  await page.close();
});

test("the interface follows the stored language", async () => {
  const { backend, configDir, home } = await setup({ "a.txt": "" });
  const { page, errors } = await openApp(ctx.browser, backend);
  await openLocalTab(page);
  await waitForFile(path.join(configDir, "tabs.json"), (t) => t.includes(home.home));

  const en = await catalogue("en");
  const probes = {
    "#cmdbar [data-cmd=reload] span": "cmd.reload",
    ".view:not([hidden]) .localPane .pane-title": "pane.local",
    ".view:not([hidden]) .remotePane .hc.c-name .hl": "col.name",
    "#sidebar .sh": "side.favorites",
    "#tabs .tab .name": "pane.local",
    "#focusHint": "focus.rightActive",
  };
  const titles = { "#btnHidden": "act.hiddenToggle", "#version": "foot.version" };
  const shown = async () => {
    const out = {};
    for (const sel of Object.keys(probes)) out[sel] = (await page.locator(sel).first().textContent()).trim();
    for (const sel of Object.keys(titles)) out[sel] = await page.locator(sel).getAttribute("title");
    return out;
  };
  const expected = (dict) => {
    const out = {};
    for (const [sel, key] of Object.entries({ ...probes, ...titles })) out[sel] = dict[key] || en[key];
    return out;
  };

  assert.deepEqual(await shown(), expected(en));
  for (const lang of ["de", "ja"]) {
    await writeFile(path.join(configDir, "lang.txt"), lang);
    await page.reload();
    await pane(page, "remote").locator('.row[data-name="a.txt"]').waitFor();
    const dict = await catalogue(lang);
    assert.deepEqual(await shown(), expected(dict), lang);
    if (lang === "de") assert.notDeepEqual(await shown(), expected(en), "German differs from English");
  }
  assert.deepEqual(errors, []);
  await page.close();
});
