// The first screen against the real backend: both panes list the home
// folder, folders open, and the server refuses requests without the token.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { collectPageErrors, launchBrowser, makeHome, startBackend } from "./harness.mjs";

let home, backend, browser;

before(async () => {
  home = await makeHome({
    "alpha.txt": "alpha\n",
    ".hidden": "",
    Beta: { "inner.md": "# inner\n" },
  });
  backend = await startBackend(home);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await backend?.stop();
  await home?.remove();
});

const names = (page, pane) =>
  page.locator(`#${pane} .row`).evaluateAll((rows) => rows.map((r) => r.dataset.name));

// The home folder also holds the config folder and whatever else the backend
// keeps there; only the order of our own entries is checked.
const FIXTURE = new Set(["..", "Beta", ".hidden", "alpha.txt"]);
const homeNames = async (page, pane) => (await names(page, pane)).filter((n) => FIXTURE.has(n));

test("both panes list the home folder and folders open on double-click and Enter", async () => {
  const page = await browser.newPage();
  const errors = collectPageErrors(page);
  await page.goto(backend.url.href);

  const homeRows = ["..", "Beta", ".hidden", "alpha.txt"];
  for (const pane of ["pane-left", "pane-right"]) {
    await page.locator(`#${pane} .row[data-name="alpha.txt"]`).waitFor();
    assert.deepEqual(await homeNames(page, pane), homeRows, pane);
  }
  assert.match(await page.locator("#version").textContent(), /^v\S+/);

  await page.locator('#pane-left .row[data-name="Beta"]').dblclick();
  await page.locator('#pane-left .row[data-name="inner.md"]').waitFor();
  assert.deepEqual(await names(page, "pane-left"), ["..", "inner.md"]);
  assert.equal(await page.locator("#pane-left .path").inputValue(), `${home.home}/Beta`);
  assert.deepEqual(await homeNames(page, "pane-right"), homeRows, "the other pane stays");

  await page.locator('#pane-left .row[data-name=".."]').click();
  await page.keyboard.press("Enter");
  await page.locator('#pane-left .row[data-name="alpha.txt"]').waitFor();
  assert.deepEqual(await homeNames(page, "pane-left"), homeRows);

  // Opened again without the token in the address, the tab still gets in.
  await page.goto(`${backend.origin}/`);
  await page.locator('#pane-right .row[data-name="alpha.txt"]').waitFor();

  assert.deepEqual(errors, []);
  await page.close();
});

test("the page is refused without the right token", async () => {
  for (const url of [`${backend.origin}/`, `${backend.origin}/?token=wrong`, `${backend.origin}/index.html`]) {
    const res = await fetch(url);
    assert.equal(res.status, 403, url);
  }
});
