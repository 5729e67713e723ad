// Batch rename against the real backend: names from photo metadata and places,
// the renames on disk and their undo as one step, a swap of two names, and a
// name that only differs in case from an existing entry on a case-ignoring side.

import assert from "node:assert/strict";
import { copyFile, readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { appWithLocalTab, catalogue, exists, fillText, goTo, openApp, openServerTab, pane, poll, row, startEnv, useBrowser } from "./harness.mjs";
import { sshdUnavailable, startSshd } from "./sshd.mjs";

const SAMPLES = "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif/samples";
const PHOTOS = {
  "p1.jpg": "2012-12-19-21-38-40-sep-temple_square1.jpg", // Salt Lake City
  "p2.jpg": "has-lens-info.jpg", // Stockholm
  "p3.jpg": "2011-05-07-13-02-49-sep-2011-05-07-13-02-49a.jpg", // GPS 0, 0
};
const haveSamples = await exists(path.join(SAMPLES, PHOTOS["p1.jpg"]));
const noSshd = await sshdUnavailable();

const ctx = useBrowser();
const en = await catalogue("en");
const t = (key, params = {}) => fillText(en, key, params);

const dialog = (page) => page.locator("#renameDialog");
const newNames = (page) => dialog(page).locator(".rn-item input.new").evaluateAll((inputs) => inputs.map((i) => i.value));

/** Selects every row of the right pane and opens the dialog with F6. */
async function openDialog(page) {
  await pane(page, "remote").locator(".row:not([hidden])").first().click();
  await page.keyboard.press("Control+a");
  await page.keyboard.press("F6");
  await dialog(page).locator(".rn-item").first().waitFor();
}

test("names from date and place, renamed on disk, and undone as one step", { skip: !haveSamples && "sample photos not installed" }, async () => {
  const env = await startEnv(ctx, { photos: {} });
  const dir = path.join(env.home.home, "photos");
  for (const [name, sample] of Object.entries(PHOTOS)) await copyFile(path.join(SAMPLES, sample), path.join(dir, name));
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), { right: dir });

  await openDialog(page);
  await poll(async () => (await dialog(page).locator(".rn-status").textContent()) === t("rename.statusMeta", { n: 3, m: 3 }), "metadata");
  assert.match(await dialog(page).textContent(), /GeoNames/, "the place data is credited");
  assert.match(await dialog(page).locator(".rn-item .rn-meta").first().textContent(), /Aufnahme=2012-12-19 21-38-40; Kamera=HTC ADR6400L; Ort=Salt Lake City/);

  await dialog(page).locator("input.pattern").fill("{date} {place} {n}");
  const want = ["2012-12-19 Salt Lake City 1.jpg", "2014-09-01 Stockholm 2.jpg", "2011-05-07 3.jpg"];
  assert.deepEqual(await newNames(page), want);
  await dialog(page).locator("button.apply").click();
  await poll(async () => !(await dialog(page).evaluate((d) => d.open)), "the dialog to close");
  assert.deepEqual((await readdir(dir)).sort(), [...want].sort());
  assert.equal(await page.locator("#logMsg").textContent(), t("status.renamed", { n: 3 }));

  await page.keyboard.press("Control+z");
  await row(page, "remote", "p1.jpg").waitFor();
  assert.deepEqual((await readdir(dir)).sort(), Object.keys(PHOTOS));
  assert.equal(await page.locator("#logMsg").textContent(), t("undo.done", { what: t("undo.lblRename", { n: 3 }) }));
  assert.deepEqual(errors, []);
  await page.close();
});

test("a swap of two names goes through a temporary name and loses nothing; bad names are refused on the row", async () => {
  const env = await startEnv(ctx, { swap: { "a.jpg": "A", "b.jpg": "B", "c.txt": "C" } });
  const dir = path.join(env.home.home, "swap");
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), { right: dir });
  await openDialog(page);
  const inputs = dialog(page).locator(".rn-item input.new");
  await inputs.nth(2).fill("x/y.txt");
  assert.equal(await dialog(page).locator(".rn-item.collide").count(), 1);
  assert.equal(await dialog(page).locator("button.apply").isDisabled(), true);
  await inputs.nth(2).fill("c.txt");
  await inputs.nth(0).fill("b.jpg");
  await inputs.nth(1).fill("a.jpg");
  assert.equal(await dialog(page).locator(".rn-item.collide").count(), 0);
  await dialog(page).locator("button.apply").click();
  await poll(async () => !(await dialog(page).evaluate((d) => d.open)), "the dialog to close");
  assert.equal(await readFile(path.join(dir, "a.jpg"), "utf8"), "B");
  assert.equal(await readFile(path.join(dir, "b.jpg"), "utf8"), "A");
  assert.deepEqual((await readdir(dir)).sort(), ["a.jpg", "b.jpg", "c.txt"]);

  await page.keyboard.press("Control+z");
  // Mid-undo the name is briefly free (the swap goes through a temporary name).
  await poll(async () => (await readFile(path.join(dir, "a.jpg"), "utf8").catch(() => "")) === "A", "the swap undone");
  assert.deepEqual((await readdir(dir)).sort(), ["a.jpg", "b.jpg", "c.txt"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("where names ignore case, b.jpg onto an existing B.JPG is flagged", async () => {
  const env = await startEnv(ctx, { fold: { "a.jpg": "a", "B.JPG": "B" } });
  const dir = path.join(env.home.home, "fold");
  // The page as it runs on a platform whose disks ignore case.
  const page = await ctx.browser.newPage({ viewport: { width: 1340, height: 820 } });
  await page.addInitScript(() => {
    Object.defineProperty(Navigator.prototype, "platform", { get: () => "Win32" });
    Object.defineProperty(Navigator.prototype, "userAgentData", { get: () => ({ platform: "Windows" }) });
  });
  await page.goto(env.backend().url.href);
  const manager = page.locator("#connDialog[open] #lmLocal");
  await Promise.race([manager.waitFor(), pane(page, "remote").locator(".row").first().waitFor()]);
  if (await manager.isVisible()) await manager.click();
  await goTo(page, "remote", dir);
  await row(page, "remote", "a.jpg").click();
  await page.keyboard.press("F6");
  const input = dialog(page).locator(".rn-item input.new");
  await input.waitFor();
  await input.fill("b.jpg");
  assert.equal(await dialog(page).locator(".rn-item.collide").count(), 1);
  assert.equal(await dialog(page).locator(".rn-status").textContent(), t("rename.conflicts", { n: 1 }));
  assert.equal(await dialog(page).locator("button.apply").isDisabled(), true);
  await input.fill("c.jpg");
  assert.equal(await dialog(page).locator(".rn-item.collide").count(), 0);
  await page.close();
});

test("a server pane's files are renamed on the server, a swap included, and undone as one step", { skip: noSshd || false }, async () => {
  const sshd = await startSshd({ "a.txt": "A", "b.txt": "B", "c.txt": "C" });
  try {
    const env = await startEnv(ctx, {});
    const { page, errors } = await openApp(ctx.browser, env.backend());
    await openServerTab(page, sshd, { firstName: "a.txt" });
    await openDialog(page);
    const inputs = dialog(page).locator(".rn-item input.new");
    await inputs.nth(0).fill("b.txt");
    await inputs.nth(1).fill("a.txt");
    await inputs.nth(2).fill("d.txt");
    await dialog(page).locator("button.apply").click();
    await poll(async () => !(await dialog(page).evaluate((d) => d.open)), "the dialog to close");
    const onServer = async () => Object.fromEntries(await Promise.all((await readdir(sshd.folder)).sort().map(async (n) => [n, await readFile(path.join(sshd.folder, n), "utf8")])));
    assert.deepEqual(await onServer(), { "a.txt": "B", "b.txt": "A", "d.txt": "C" });
    await row(page, "remote", "d.txt").waitFor();

    await page.keyboard.press("Control+z");
    await row(page, "remote", "c.txt").waitFor();
    const before = JSON.stringify({ "a.txt": "A", "b.txt": "B", "c.txt": "C" });
    await poll(async () => JSON.stringify(await onServer()) === before, "the old names on the server");
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await sshd.stop();
  }
});
