// Copying and moving against the real backend: F5 with the progress dialog,
// the keep-or-replace question, pause, resume and stop, the undo of copies
// and of drag-and-drop moves, and copies to and from a server.

import assert from "node:assert/strict";
import { open, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { appWithLocalTab, catalogue, summaryIn, configTree, exists, fillText, goTo, launchBrowser, makeHome, openApp, openServerTab, pane, poll, row, startBackend, statusText } from "./harness.mjs";
import { sshdUnavailable, startSshd } from "./sshd.mjs";

const noSshd = await sshdUnavailable();
let home, backend, browser, en;

before(async () => {
  home = await makeHome({
    tree: { album: { "1.txt": "one", "2.txt": "two", sub: { "3.txt": "three" } } },
    treedst: { "here.txt": "was here" },
    ask: { "same.txt": "new", "fresh.txt": "fresh" },
    askdst: { "same.txt": "old" },
    big: { "big.bin": "" },
    bigdst: { "here.txt": "" },
    mv: { "a.txt": "a", "b.txt": "mine", box: { "b.txt": "theirs" } },
    up: { "up.txt": "uploaded" },
    ...(await configTree()),
  });
  // Sparse: big enough that the copy takes a few seconds, yet costs no disk to make.
  const big = await open(path.join(home.home, "big", "big.bin"), "r+");
  await big.truncate(1024 ** 3);
  await big.close();
  backend = await startBackend(home);
  browser = await launchBrowser();
  en = await catalogue("en");
});

after(async () => {
  await browser?.close();
  await backend?.stop();
  await home?.remove();
});

const at = (...parts) => path.join(home.home, ...parts);
const t = (key, params = {}) => fillText(en, key, params);
const sum = (parts, opts) => summaryIn(en, parts, opts);
const trashed = (name) => path.join(home.home, ".local", "share", "Trash", "files", name);

const startApp = (left, right) => appWithLocalTab(browser, backend, { left, right });
const status = statusText;
const dialog = (page) => page.locator("#copyDialog");

const waitFor = (what, check, ms) => poll(check, what, ms);

/** The copy dialog's result line once the copy has ended. */
async function result(page) {
  const line = dialog(page).locator(".copy-line.result");
  await line.waitFor({ timeout: 30_000 });
  return { text: await line.textContent(), ok: await line.evaluate((l) => l.classList.contains("ok")) };
}

async function closeDialog(page) {
  await dialog(page).locator("button.close").click();
  await page.locator("#copyDialog:not([open])").waitFor({ state: "attached" });
}

test("F5 copies a folder under the progress dialog; Mod+Z closes it and trashes the copy", async () => {
  const { page, errors } = await startApp(at("tree"), at("tree", "album", "sub"));
  // Into its own subfolder: refused before any question or dialog.
  await row(page, "local", "album").click();
  await page.keyboard.press("F5");
  const alert = page.locator("#alertDialog[open]");
  await alert.waitFor();
  assert.equal(await alert.locator(".msg").textContent(), t("copy.err.intoItself"));
  await alert.locator("button").click();
  assert.deepEqual(await readdir(at("tree", "album", "sub")), ["3.txt"]);

  await goTo(page, "remote", at("treedst"));
  await row(page, "local", "album").click();
  await page.keyboard.press("F5");
  await page.locator("#copyDialog[open]").waitFor();
  assert.deepEqual(await result(page), { text: `✓ ${t("copy.done", { summary: sum([["copied", 3]]) })}`, ok: true });
  assert.ok(await dialog(page).locator("button.close").isEnabled());
  assert.ok(await dialog(page).locator("button.pause").isDisabled());
  assert.equal(await dialog(page).locator("progress").evaluate((p) => p.value), 100);
  assert.equal(await status(page), t("copy.done", { summary: sum([["copied", 3]]) }));
  assert.equal(await readFile(at("treedst", "album", "sub", "3.txt"), "utf8"), "three");
  assert.equal(await readFile(at("treedst", "album", "1.txt"), "utf8"), "one");
  await row(page, "remote", "album").waitFor();

  // The finished dialog goes first, then the copy is undone.
  await page.keyboard.press("Control+z");
  await row(page, "remote", "album").waitFor({ state: "detached" });
  assert.ok(!(await dialog(page).evaluate((d) => d.open)));
  assert.equal(await exists(at("treedst", "album")), false);
  assert.equal(await readFile(trashed("album") + "/sub/3.txt", "utf8"), "three");
  assert.equal(await readFile(at("treedst", "here.txt"), "utf8"), "was here");
  assert.equal(await status(page), t("undo.done", { what: t("undo.lblCopy", { n: 1 }) }));
  assert.deepEqual(errors, []);
  await page.close();
});

test("names in the target: keep leaves them, replace overwrites, cancel copies nothing", async () => {
  const { page, errors } = await startApp(at("ask"), at("askdst"));
  const question = page.locator("#copyConfirmDialog[open]");
  await row(page, "local", "fresh.txt").click();
  await row(page, "local", "same.txt").click({ modifiers: ["Control"] });

  await page.keyboard.press("F5");
  await question.waitFor();
  assert.equal(await question.locator(".text").textContent(), t("copyc.text", { n: 2 }));
  assert.equal(await question.locator(".dir").textContent(), at("askdst"));
  await question.locator('button[value="cancel"]').click();
  await page.waitForTimeout(200);
  assert.equal(await page.locator("#copyDialog[open]").count(), 0);
  assert.equal(await exists(at("askdst", "fresh.txt")), false);

  await page.keyboard.press("F5");
  await question.locator('button[value="merge"]').click();
  assert.equal((await result(page)).text, `✓ ${t("copy.done", { summary: sum([["copied", 1], ["skipped", 1]]) })}`);
  assert.equal(await readFile(at("askdst", "same.txt"), "utf8"), "old");
  assert.equal(await readFile(at("askdst", "fresh.txt"), "utf8"), "fresh");
  await row(page, "remote", "fresh.txt").waitFor();
  await closeDialog(page);
  // Only the new file goes back; the kept one stays.
  await page.keyboard.press("Control+z");
  await row(page, "remote", "fresh.txt").waitFor({ state: "detached" });
  assert.equal(await readFile(trashed("fresh.txt"), "utf8"), "fresh");
  assert.equal(await readFile(at("askdst", "same.txt"), "utf8"), "old");

  await row(page, "local", "same.txt").click();
  await page.keyboard.press("F5");
  await question.locator('button[value="replace"]').click();
  assert.equal((await result(page)).text, `✓ ${t("copy.done", { summary: sum([["copied", 1]]) })}`);
  assert.equal(await readFile(at("askdst", "same.txt"), "utf8"), "new");
  // Nothing new was made: the undo can only say why it cannot help.
  await page.keyboard.press("Control+z");
  const alert = page.locator("#alertDialog[open]");
  await alert.waitFor();
  assert.equal(await alert.locator(".msg").textContent(), t("undo.replaced", { what: t("undo.lblCopy", { n: 1 }) }));
  await alert.locator("button").click();
  assert.equal(await readFile(at("askdst", "same.txt"), "utf8"), "new");
  assert.deepEqual(errors, []);
  await page.close();
});

test("pause holds the copy, Escape cannot close it, stop ends it with a warning; the partial copy can be undone", async () => {
  const { page, errors } = await startApp(at("big"), at("bigdst"));
  const pause = dialog(page).locator("button.pause");
  const line = dialog(page).locator(".copy-line");
  await row(page, "local", "big.bin").click();
  await page.keyboard.press("F5");
  await page.locator("#copyDialog[open]").waitFor();
  assert.equal(await pause.textContent(), t("copy.pause"));
  assert.ok(await dialog(page).locator("button.close").isDisabled());
  await pause.click();
  assert.equal(await pause.textContent(), t("copy.resume"));
  await waitFor("paused line", async () => (await line.textContent()).startsWith(`${t("copy.paused")} · ${t("copy.running", { done: 0, total: 1 })} · `));
  // Held: the reported bytes come to stand still. Reports sent before the engine saw the
  // pause may still arrive, so the line is read until it keeps still for a whole second.
  await waitFor("bytes standing still", async () => {
    const before = await line.textContent();
    await page.waitForTimeout(1000);
    return (await line.textContent()) === before;
  }, 15_000);
  const partSize = (await stat(at("bigdst", "big.bin")).catch(() => ({ size: 0 }))).size;
  assert.ok(partSize < 1024 ** 3, "not finished while paused");

  await page.keyboard.press("Escape");
  await page.waitForTimeout(100);
  assert.ok(await dialog(page).evaluate((d) => d.open), "Escape is refused while the copy runs");

  await pause.click();
  assert.equal(await pause.textContent(), t("copy.pause"));
  await waitFor("running again", async () => !(await line.textContent()).startsWith(t("copy.paused")));
  await dialog(page).locator("button.stop").click();
  const end = await result(page);
  assert.equal(end.ok, false);
  assert.match(end.text, new RegExp(`^⚠ ${t("copy.done", { summary: sum([["copied", 0]], { cancelled: true }) })}$`));
  assert.ok(await dialog(page).locator("button.stop").isDisabled());
  // No complete-looking file is left behind under the name.
  assert.ok((await stat(at("bigdst", "big.bin")).catch(() => ({ size: 0 }))).size < 1024 ** 3);

  // Whatever the stopped copy left under the new name goes, and nothing left is no complaint.
  await page.keyboard.press("Control+z");
  const quiet = [t("undo.nothing"), t("undo.done", { what: t("undo.lblCopy", { n: 1 }) })];
  await waitFor("undone", async () => quiet.includes(await status(page)));
  assert.equal(await exists(at("bigdst", "big.bin")), false);
  assert.equal(await page.locator("dialog[open]").count(), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a drop on a folder row of the same pane moves; Mod+Z moves back only what moved", async () => {
  const { page, errors } = await startApp(at("mv"), at("tree"));
  await row(page, "local", "a.txt").click();
  await row(page, "local", "b.txt").click({ modifiers: ["Control"] });
  await row(page, "local", "b.txt").dragTo(row(page, "local", "box"));
  await waitFor("moved", async () => (await status(page)) === t("status.moved", { summary: sum([["moved", 1], ["skipped", 1]]) }));
  await row(page, "local", "a.txt").waitFor({ state: "detached" });
  assert.equal(await readFile(at("mv", "box", "a.txt"), "utf8"), "a");
  // The folder's own b.txt is never replaced; the dragged one stays.
  assert.equal(await readFile(at("mv", "box", "b.txt"), "utf8"), "theirs");
  assert.equal(await readFile(at("mv", "b.txt"), "utf8"), "mine");
  assert.equal(await page.locator("dialog[open]").count(), 0, "no question and no progress for a move");

  // With the dragged b.txt gone meanwhile, the undo must still leave the folder's b.txt alone.
  await rm(at("mv", "b.txt"));
  await page.keyboard.press("Control+z");
  await row(page, "local", "a.txt").waitFor();
  assert.equal(await status(page), t("undo.done", { what: t("undo.lblMove", { n: 2 }) }));
  assert.equal(await readFile(at("mv", "a.txt"), "utf8"), "a");
  assert.equal(await exists(at("mv", "box", "a.txt")), false);
  assert.equal(await readFile(at("mv", "box", "b.txt"), "utf8"), "theirs");
  assert.equal(await exists(at("mv", "b.txt")), false);
  assert.deepEqual(errors, []);
  await page.close();
});

test("with dialogHide set, a copy that went well closes its dialog by itself", async () => {
  const settings = path.join(home.config, "OrlithCommander", "uiscale.json");
  await writeFile(settings, JSON.stringify({ dialogHide: 1 }));
  try {
    const { page, errors } = await startApp(at("tree"), at("treedst"));
    await row(page, "local", "album").click();
    await page.keyboard.press("F5");
    assert.equal((await result(page)).ok, true);
    await page.locator("#copyDialog:not([open])").waitFor({ state: "attached", timeout: 5000 });
    assert.equal(await readFile(at("treedst", "album", "2.txt"), "utf8"), "two");
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await rm(settings, { force: true });
  }
});

test("upload and download through a server tab; undoing the upload deletes it on the server after asking", { skip: noSshd || false }, async () => {
  const sshd = await startSshd({ "down.txt": "from the server", "keep.txt": "k" });
  try {
    const { page, errors } = await openApp(browser, backend);
    // Tabs of the earlier tests come back; the manager opens on request then.
    await openServerTab(page, sshd, { firstName: "down.txt" });
    await goTo(page, "local", at("up"));

    await row(page, "local", "up.txt").click();
    await page.keyboard.press("F5");
    assert.equal((await result(page)).text, `✓ ${t("copy.done", { summary: sum([["copied", 1]]) })}`);
    assert.equal(await readFile(path.join(sshd.folder, "up.txt"), "utf8"), "uploaded");
    await row(page, "remote", "up.txt").waitFor();
    await closeDialog(page);

    await row(page, "remote", "down.txt").click();
    await page.keyboard.press("F5");
    assert.equal((await result(page)).text, `✓ ${t("copy.done", { summary: sum([["copied", 1]]) })}`);
    assert.equal(await readFile(at("up", "down.txt"), "utf8"), "from the server");
    await closeDialog(page);

    // Newest first: the download goes to the trash; the upload is deleted on the server, after a yes.
    await page.keyboard.press("Control+z");
    await waitFor("download undone", async () => !(await exists(at("up", "down.txt"))));
    await page.keyboard.press("Control+z");
    const ask = page.locator("#confirmDialog[open]");
    await ask.waitFor();
    assert.equal(await ask.locator(".msg").textContent(), t("undo.confirmRemote", { n: 1 }));
    await ask.locator('button[value="ok"]').click();
    await row(page, "remote", "up.txt").waitFor({ state: "detached" });
    assert.equal(await exists(path.join(sshd.folder, "up.txt")), false);
    assert.equal(await readFile(path.join(sshd.folder, "keep.txt"), "utf8"), "k");
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await sshd.stop();
  }
});

