// The sidebar against the real backend: places of the home folder, the
// current-folder marker, favourites added by dropping folders from a pane,
// removed by right-click, offered by the "★" menu, and the sidebar switch.

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { appWithLocalTab, catalogue, configTree, goTo, launchBrowser, makeHome, pane, startBackend } from "./harness.mjs";

let home, backend, browser, en;

before(async () => {
  home = await makeHome({
    Documents: { "doc.txt": "" },
    Downloads: { "d.txt": "" },
    Projects: { "p.txt": "" },
    Music: {},
    "notes.txt": "",
    ...(await configTree()),
  });
  backend = await startBackend(home);
  browser = await launchBrowser();
  en = await catalogue("en");
});

after(async () => {
  await browser?.close();
  await backend?.stop();
  await home?.remove();
});

const favFile = () => path.join(home.config, "OrlithCommander", "favorites.json");
const storedFavs = async () => JSON.parse((await readFile(favFile(), "utf8").catch(() => "")) || "[]");
const sidebarLabels = (page, cls) =>
  page.locator(`#sidebar .si.${cls}`).evaluateAll((items) => items.map((i) => i.querySelector(".lbl").textContent));

/** A page with one local tab; the tabs of an earlier test come back, so both panes start from home. */
const appWithTab = () => appWithLocalTab(browser, backend, { left: home.home, right: home.home });

test("places list the home folder and its usual folders; a click lists one in the focused pane", async () => {
  const { page, errors } = await appWithTab();
  await page.locator("#sidebar .si.place").first().waitFor();
  const labels = await sidebarLabels(page, "place");
  assert.deepEqual(labels, [path.basename(home.home), en["place.documents"], en["place.downloads"]]);
  assert.equal(await page.locator("#sidebar .si.place").first().getAttribute("title"), home.home);

  // The right pane has the focus in a new tab: its folder (home) is marked.
  assert.deepEqual(await page.locator("#sidebar .si.current .lbl").allTextContents(), [path.basename(home.home)]);
  await pane(page, "local").locator(".pane-head").click();
  await page.locator(`#sidebar .si.place[title="${path.join(home.home, "Documents")}"]`).click();
  await pane(page, "local").locator('.row[data-name="doc.txt"]').waitFor();
  assert.deepEqual(await page.locator("#sidebar .si.current .lbl").allTextContents(), [en["place.documents"]]);
  assert.ok((await page.locator("#sidebar .si.vol").count()) >= 1, "the root volume at least");
  assert.deepEqual(errors, []);
  await page.close();
});

test("folders dropped from a pane become favourites; files are ignored; a place is not listed twice", async () => {
  const { page, errors } = await appWithTab();
  const sidebar = page.locator("#sidebar");
  await sidebar.locator(".sh").first().waitFor();

  // A file alone is not a drop the sidebar takes.
  await pane(page, "local").locator('.row[data-name="notes.txt"]').dragTo(sidebar);
  assert.deepEqual(await storedFavs(), []);

  // Two folders and a file: the folders are added, in order.
  await pane(page, "local").locator('.row[data-name="Projects"]').click();
  await pane(page, "local").locator('.row[data-name="Music"]').click({ modifiers: ["Control"] });
  await pane(page, "local").locator('.row[data-name="notes.txt"]').click({ modifiers: ["Control"] });
  await pane(page, "local").locator('.row[data-name="Music"]').dragTo(sidebar);
  await page.locator("#sidebar .si.fav").nth(1).waitFor();
  assert.deepEqual(await storedFavs(), [path.join(home.home, "Music"), path.join(home.home, "Projects")]);
  assert.deepEqual(await sidebarLabels(page, "fav"), ["Music", "Projects"]);

  // Documents is a place: stored as a favourite, shown once, as the place.
  await pane(page, "local").locator('.row[data-name="Documents"]').click();
  await pane(page, "local").locator('.row[data-name="Documents"]').dragTo(sidebar);
  await page.waitForFunction(() => document.querySelector("#logMsg").textContent.includes("Documents"));
  assert.ok((await storedFavs()).includes(path.join(home.home, "Documents")));
  assert.deepEqual(await sidebarLabels(page, "fav"), ["Music", "Projects"]);

  // Right-click removes one.
  await page.locator('#sidebar .si.fav[title$="Music"]').click({ button: "right" });
  await page.locator("#ctxMenu .mi.danger").click();
  await page.waitForFunction(() => document.querySelectorAll("#sidebar .si.fav").length === 1);
  assert.ok(!(await storedFavs()).includes(path.join(home.home, "Music")));
  assert.deepEqual(errors, []);
  await page.close();
});

test("the ★ menu remembers the pane's folder, lists a favourite in the pane and removes it", async () => {
  const { page, errors } = await appWithTab();
  const right = pane(page, "remote");
  const star = right.locator(".favBtn");
  const menu = page.locator("#bmMenu");
  const target = path.join(home.home, "Downloads");

  await goTo(page, "remote", target);
  await star.click();
  await menu.locator(".mi", { hasText: en["menu.rememberFolder"] }).click();
  await page.waitForFunction(() => document.querySelector("#logMsg").textContent.includes("Downloads"));
  assert.ok((await storedFavs()).includes(target));

  await right.locator('[data-act="remote-up"]').click();
  await right.locator('.row[data-name="Projects"]').waitFor();
  await star.click();
  await menu.locator(".mi", { hasText: target }).click();
  await page.waitForFunction((dir) => document.querySelector(".view:not([hidden]) .remotePane input.path").value === dir, target);
  assert.ok(await menu.isHidden());

  // In the favourite itself the menu offers to remove it.
  await star.click();
  await menu.locator(".mi.danger", { hasText: en["menu.removeFolder"] }).click();
  await page.waitForFunction((text) => document.querySelector("#logMsg").textContent === text, en["status.favRemoved"]);
  assert.ok(!(await storedFavs()).includes(target));
  assert.deepEqual(errors, []);
  await page.close();
});

test("the sidebar switch hides it and is remembered", async () => {
  const { page, errors } = await appWithTab();
  await page.locator("#sidebar .sh").first().waitFor();
  await page.locator("#btnSidebar").click();
  assert.ok(await page.locator("#sidebar").isHidden());
  const settings = path.join(home.config, "OrlithCommander", "uiscale.json");
  for (let i = 0; i < 100 && !(await readFile(settings, "utf8").catch(() => "")).includes('"sidebar":false'); i++)
    await page.waitForTimeout(50);
  await page.reload();
  await pane(page, "local").locator(".row").first().waitFor();
  assert.ok(await page.locator("#sidebar").isHidden());
  await page.locator("#btnSidebar").click();
  await page.locator("#sidebar .sh").first().waitFor();
  assert.ok(await page.locator("#btnSidebar").evaluate((b) => b.classList.contains("on")));
  assert.deepEqual(errors, []);
  await page.close();
});
