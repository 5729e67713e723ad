// The listing against the real backend: opening folders, sorting by every
// column, the hidden-file switch, column widths, a large folder drawn as a
// virtual list and walked with the keys, and the server's token check.

import assert from "node:assert/strict";
import { chmod, mkdir, readFile, utimes, writeFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { after, before, test } from "node:test";
import { appWithLocalTab, configTree, goTo, launchBrowser, makeHome, pane, rowNames, startBackend } from "./harness.mjs";

let home, backend, browser;
const BIG = 3000;

before(async () => {
  home = await makeHome({
    "alpha.txt": "alpha\n",
    ".hidden": "",
    Beta: { "inner.md": "# inner\n" },
    sortme: {},
    ...(await configTree()),
  });
  // Distinct sizes, modes and times, so that each column gives its own order.
  const dir = path.join(home.home, "sortme");
  const items = [
    ["zeta", null, 0o755, "2021-06-01T10:00:00"],
    ["Alpha", null, 0o700, "2023-06-01T10:00:00"],
    ["b.txt", 300, 0o600, "2021-03-01T10:00:00"],
    ["A.txt", 20, 0o644, "2022-01-01T10:00:00"],
    ["c.log", 5000, 0o640, "2020-05-05T10:00:00"],
  ];
  for (const [name, size, mode, time] of items) {
    const p = path.join(dir, name);
    if (size === null) await mkdir(p);
    else await writeFile(p, "x".repeat(size));
    await chmod(p, mode);
    const t = new Date(time);
    await utimes(p, t, t);
  }
  const many = path.join(home.home, "many");
  await mkdir(path.join(many, "sub"), { recursive: true });
  await writeFile(path.join(many, "sub", "deep.txt"), "");
  for (let i = 0; i < BIG; i++) await writeFile(path.join(many, `f${String(i).padStart(4, "0")}.txt`), "");

  backend = await startBackend(home);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await backend?.stop();
  await home?.remove();
});

/** A page with one local tab; the tabs of an earlier test come back, so both panes start from home. */
const appWithTab = () => appWithLocalTab(browser, backend, { left: home.home, right: home.home });

/** Waits until the saved tab list holds one tab with these folders (it is written 400 ms after a change). */
async function tabsSaved(localDir, remoteDir) {
  const file = path.join(home.config, "OrlithCommander", "tabs.json");
  for (let i = 0; i < 100; i++) {
    const tabs = JSON.parse((await readFile(file, "utf8").catch(() => "")) || "[]");
    if (tabs.length === 1 && tabs[0].localDir === localDir && tabs[0].remoteDir === remoteDir) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("tabs were not saved");
}

const FIXTURE = new Set(["Beta", "sortme", "many", ".hidden", "alpha.txt"]);
const homeNames = async (page, side) => (await rowNames(page, side)).filter((n) => FIXTURE.has(n));

test("both panes list the home folder; folders open on double-click and Enter, Backspace goes up", async () => {
  const { page, errors } = await appWithTab();
  for (const side of ["local", "remote"]) {
    await pane(page, side).locator('.row[data-name="alpha.txt"]').waitFor();
    assert.deepEqual(await homeNames(page, side), ["Beta", "many", "sortme", ".hidden", "alpha.txt"], side);
  }
  assert.match(await page.locator("#version").textContent(), /^v\S+/);

  await pane(page, "local").locator('.row[data-name="Beta"]').dblclick();
  await pane(page, "local").locator('.row[data-name="inner.md"]').waitFor();
  assert.deepEqual(await rowNames(page, "local"), ["inner.md"]);
  assert.equal(await pane(page, "local").locator("input.path").inputValue(), path.join(home.home, "Beta"));
  assert.deepEqual(await homeNames(page, "remote"), ["Beta", "many", "sortme", ".hidden", "alpha.txt"], "the other pane stays");

  await page.keyboard.press("Backspace");
  await pane(page, "local").locator('.row[data-name="alpha.txt"]').waitFor();
  await pane(page, "local").locator('.row[data-name="Beta"]').click();
  await page.keyboard.press("Enter");
  await pane(page, "local").locator('.row[data-name="inner.md"]').waitFor();
  assert.deepEqual(errors, []);
  await page.close();
});

test("sorting by each column, folders first in both directions, and back to name", async () => {
  const { page, errors } = await appWithTab();
  await goTo(page, "remote", path.join(home.home, "sortme"));
  const head = (key) => pane(page, "remote").locator(`.hc.c-${key}`);
  const order = () => rowNames(page, "remote");
  const marks = () => pane(page, "remote").locator(".hc .mark").evaluateAll((m) => m.map((x) => x.textContent).join("|"));

  assert.deepEqual(await order(), ["Alpha", "zeta", "A.txt", "b.txt", "c.log"]);
  assert.equal(await marks(), "▲|||");
  const steps = [
    ["name", ["zeta", "Alpha", "c.log", "b.txt", "A.txt"], "▼|||"],
    ["size", null, "|▲||"], // folders are equal by size: checked below
    ["size", null, "|▼||"],
    ["perm", ["Alpha", "zeta", "b.txt", "c.log", "A.txt"], "||▲|"],
    ["perm", ["zeta", "Alpha", "A.txt", "c.log", "b.txt"], "||▼|"],
    ["date", ["zeta", "Alpha", "c.log", "b.txt", "A.txt"], "|||▲"],
    ["date", ["Alpha", "zeta", "A.txt", "b.txt", "c.log"], "|||▼"],
    ["name", ["Alpha", "zeta", "A.txt", "b.txt", "c.log"], "▲|||"],
  ];
  for (const [key, expected, mark] of steps) {
    await head(key).click();
    assert.equal(await marks(), mark, `${key} ${mark}`);
    const got = await order();
    if (expected) assert.deepEqual(got, expected, `${key} ${mark}`);
    else {
      assert.deepEqual(new Set(got.slice(0, 2)), new Set(["Alpha", "zeta"]), "folders first");
      const files = mark.includes("▲") ? ["A.txt", "b.txt", "c.log"] : ["c.log", "b.txt", "A.txt"];
      assert.deepEqual(got.slice(2), files, `${key} ${mark}`);
    }
  }
  // Each pane keeps its own sort.
  assert.deepEqual(await pane(page, "local").locator(".hc .mark").evaluateAll((m) => m.map((x) => x.textContent).join("|")), "▲|||");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the hidden-files switch hides and shows hidden entries in every pane and is remembered", async () => {
  const { page, errors } = await appWithTab();
  const hiddenShown = async () => ({
    local: (await rowNames(page, "local")).includes(".hidden"),
    remote: (await rowNames(page, "remote")).includes(".hidden"),
  });
  await pane(page, "local").locator('.row[data-name=".hidden"]').waitFor();
  assert.deepEqual(await hiddenShown(), { local: true, remote: true });

  await page.locator("#btnHidden").click();
  await page.waitForFunction(() => !document.querySelector('.view:not([hidden]) .row:not([hidden])[data-name=".hidden"]'));
  assert.deepEqual(await hiddenShown(), { local: false, remote: false });
  assert.ok(await page.locator("#btnHidden").evaluate((b) => b.classList.contains("struck")));

  await tabsSaved(home.home, home.home);
  await page.reload();
  await pane(page, "remote").locator('.row[data-name="alpha.txt"]').waitFor();
  assert.deepEqual(await hiddenShown(), { local: false, remote: false }, "after a reload");

  await page.locator("#btnHidden").click();
  await pane(page, "remote").locator('.row[data-name=".hidden"]').waitFor();
  await pane(page, "local").locator('.row[data-name=".hidden"]').waitFor();
  assert.deepEqual(errors, []);
  await page.close();
});

test("a column handle stops at 48 and 420 px, never sorts, and the width survives a reload", async () => {
  const { page, errors } = await appWithTab();
  const cell = pane(page, "local").locator(".hc.c-size");
  const grip = cell.locator(".grip");
  const width = () => cell.evaluate((c) => Math.round(c.getBoundingClientRect().width));
  const drag = async (dx) => {
    const b = await grip.boundingBox();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + b.width / 2 + dx, b.y + b.height / 2, { steps: 4 });
    await page.mouse.up();
  };
  await drag(-600);
  assert.equal(await width(), 48);
  await drag(900);
  assert.equal(await width(), 420);
  // Every listing on the page follows, and no sort happened.
  assert.equal(await pane(page, "remote").locator(".hc.c-size").evaluate((c) => Math.round(c.getBoundingClientRect().width)), 420);
  assert.equal(await pane(page, "local").locator(".hc.c-name .mark").textContent(), "▲");

  await page.reload();
  await pane(page, "local").locator(".hc.c-size").waitFor();
  assert.equal(await width(), 420);
  await drag(78 - 420);
  assert.equal(await width(), 78);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a large folder draws only the rows in view and the keys walk the whole list", async () => {
  const { page, errors } = await appWithTab();
  await goTo(page, "remote", path.join(home.home, "many"));
  const listing = pane(page, "remote").locator(".listing");
  await listing.locator('.row[data-name="sub"]').waitFor();
  const drawn = () => listing.locator(".row:not([hidden])").count();
  assert.ok((await drawn()) < 120, `rows drawn: ${await drawn()}`);
  const current = () => listing.locator(".row.sel").evaluateAll((r) => r.map((x) => x.dataset.name));

  await listing.click({ position: { x: 200, y: 60 } }); // focus the pane
  await page.keyboard.press("End");
  assert.deepEqual(await current(), [`f${BIG - 1}.txt`]);
  assert.ok(await listing.locator(`.row[data-name="f${BIG - 1}.txt"]`).isVisible());
  // Refreshing the folder keeps the place in it (the selection is cleared).
  await page.keyboard.press("F3");
  await page.waitForFunction(() => !document.querySelector(".view:not([hidden]) .remotePane .row.sel"));
  assert.ok(await listing.locator(`.row[data-name="f${BIG - 1}.txt"]`).isVisible());
  await page.keyboard.press("End");
  await page.keyboard.press("ArrowUp");
  assert.deepEqual(await current(), [`f${BIG - 2}.txt`]);
  await page.keyboard.press("PageUp");
  const afterPage = (await current())[0];
  assert.ok(afterPage < `f${BIG - 2}.txt` && afterPage > `f${BIG - 100}.txt`, afterPage);
  assert.ok((await drawn()) < 120, "still only the rows in view");

  await page.keyboard.press("Home");
  assert.deepEqual(await current(), ["sub"], "the folder comes first");
  await page.keyboard.press("ArrowDown");
  assert.deepEqual(await current(), ["f0000.txt"]);

  // Sorting reaches the whole list, not just the rows drawn.
  await pane(page, "remote").locator(".hc.c-name").click();
  await page.keyboard.press("End");
  assert.deepEqual(await current(), ["f0000.txt"], "descending: f0000 is last");
  await page.keyboard.press("Home");
  assert.deepEqual(await current(), ["sub"], "descending: the folder still first");

  await page.keyboard.press("Enter");
  await listing.locator('.row[data-name="deep.txt"]').waitFor();
  await page.keyboard.press("Backspace");
  await listing.locator('.row[data-name="sub"]').waitFor();
  assert.deepEqual(errors, []);
  await page.close();
});

test("tiles are remembered per folder, and the listing font steps within 10..22 px", async () => {
  const { page, errors } = await appWithTab();
  const isTiles = (side) => pane(page, side).locator(".listing").evaluate((el) => el.classList.contains("tiles"));
  await goTo(page, "remote", path.join(home.home, "Beta"));
  await pane(page, "remote").locator('[data-act="view"]').click();
  await page.waitForFunction(() => document.querySelector(".view:not([hidden]) .remotePane .listing").classList.contains("tiles"));
  assert.equal(await isTiles("local"), false, "the home folder on the left stays a list");
  await goTo(page, "remote", home.home);
  assert.equal(await isTiles("remote"), false, "another folder keeps its own form");
  await goTo(page, "remote", path.join(home.home, "Beta"));
  assert.equal(await isTiles("remote"), true);

  const rowHeight = () => pane(page, "local").locator(".row").first().evaluate((r) => r.getBoundingClientRect().height);
  const h12 = await rowHeight();
  for (let i = 0; i < 12; i++) await page.locator("#btnTextBigger").click();
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--file-font").trim()), "22px");
  assert.ok((await rowHeight()) > h12);
  await tabsSaved(home.home, path.join(home.home, "Beta"));
  await page.reload();
  await pane(page, "remote").locator('.row[data-name="inner.md"]').waitFor();
  assert.equal(await isTiles("remote"), true, "tiles survive a reload");
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--file-font").trim()), "22px");
  for (let i = 0; i < 14; i++) await page.locator("#btnTextSmaller").click();
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--file-font").trim()), "10px");
  for (let i = 0; i < 2; i++) await page.locator("#btnTextBigger").click();
  await pane(page, "remote").locator('[data-act="view"]').click();
  await page.waitForFunction(() => !document.querySelector(".view:not([hidden]) .remotePane .listing").classList.contains("tiles"));
  assert.deepEqual(errors, []);
  await page.close();
});

test("the bridge is refused without the right token; the page keeps its token out of the address", async () => {
  for (const url of [`${backend.origin}/`, `${backend.origin}/index.html`]) {
    assert.equal((await fetch(url)).status, 200, url);
  }
  for (const query of ["", "?token=wrong"]) {
    assert.equal(await upgradeStatus(`${backend.origin}/bridge${query}`), 403, query);
  }
  assert.equal(await upgradeStatus(`${backend.origin}/bridge?token=${backend.token}`), 101);

  // The page takes the token out of its address and still reaches the bridge after a reload.
  const { page, errors } = await appWithTab();
  assert.equal(new URL(page.url()).searchParams.has("token"), false);
  assert.equal(await page.evaluate(() => document.cookie), "");
  await page.reload();
  await pane(page, "local").locator(".row").first().waitFor();
  assert.deepEqual(errors, []);
  await page.close();
});

/** The status of a WebSocket request for `url`: 101 when the bridge opens. */
function upgradeStatus(url) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, {
      headers: { Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==" },
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve(res.statusCode);
    });
    req.on("response", (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on("error", reject);
  });
}

test("a pane in a background tab keeps its rows: shown again, each row element is the entry it was", async () => {
  const { page, errors } = await appWithTab();
  const listing = pane(page, "local").locator(".listing");
  await listing.locator('.row[data-name="alpha.txt"]').waitFor();
  // Every row element on screen remembers the entry it showed.
  const marked = await listing.locator(".row:not([hidden])").evaluateAll((rows) => rows.map((r) => (r.__was = r.dataset.name)));
  assert.ok(marked.length >= 3, `rows: ${marked}`);
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const rowsOfFirstTab = () =>
    page.locator(".view").first().locator(".localPane .row").evaluateAll((rows) =>
      rows.map((r) => ({ name: r.dataset.name ?? null, hidden: r.hidden, was: r.__was ?? null })),
    );

  await page.locator("#btnNewTab").click();
  await page.locator("#connDialog[open] #lmLocal").click();
  await page.locator("#tabs .tab").nth(1).waitFor();
  await frames();
  // A row out of use never carries a name a locator could find it by.
  assert.deepEqual((await rowsOfFirstTab()).filter((r) => r.hidden && r.name !== null), []);

  await page.locator("#tabs .tab").first().click();
  await frames();
  const shown = (await rowsOfFirstTab()).filter((r) => !r.hidden);
  assert.deepEqual(shown.filter((r) => r.was !== null && r.was !== r.name), [], "a row element moved to another entry");
  assert.deepEqual((await rowsOfFirstTab()).filter((r) => r.hidden && r.name !== null), []);

  await page.locator("#tabs .tab").nth(1).locator(".x").click();
  await page.locator("#tabs .tab").nth(1).waitFor({ state: "detached" });
  assert.deepEqual(errors, []);
  await page.close();
});
