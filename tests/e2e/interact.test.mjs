// Pane interaction against the real backend: selection by mouse and keys,
// new folder, rename and delete with their undo, the information and
// permissions dialogs, drag and drop between panes and tabs, the
// keep-or-replace question of copies and of files dropped from the system,
// copy path, and the page's own chooser.

import assert from "node:assert/strict";
import { chmod, readFile, readdir, stat, symlink, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { answerConfirm, appWithLocalTab, catalogue, summaryIn, configTree, exists, fillText, goTo, launchBrowser, makeHome, pane, poll, row, startBackend } from "./harness.mjs";

let home, backend, browser, en;

before(async () => {
  home = await makeHome({
    sel: { "a.txt": "a", "b.txt": "b", "c.txt": "c", "d.txt": "d", "e.txt": "e" },
    ops: { "keep.txt": "keep", "other.txt": "other" },
    del: { "junk.txt": "junk", "keep.txt": "keep", "more.txt": "more" },
    sizes: { box: { sub: { "ten.txt": "x".repeat(10), "twenty.txt": "y".repeat(20) } }, "f.bin": "z".repeat(1500) },
    dragsrc: { "x.txt": "x from src", "y.txt": "y from src", "same.txt": "new" },
    dragdst: { "same.txt": "old", inbox: { "placeholder.txt": "" } },
    dropsrc: { "same.txt": "dropped", "fresh.txt": "fresh" },
    dropdst: { "same.txt": "old" },
    pickme: { "inside.txt": "" },
    perm: { "p.txt": "p", pd: { "inner.txt": "i" } },
    special: { tool: "#!/bin/sh\n", shared: { "x.txt": "x" } },
    race: { "first.txt": "1", "second.txt": "2" },
    ...(await configTree()),
  });
  await chmod(path.join(home.home, "perm", "p.txt"), 0o644);
  await chmod(path.join(home.home, "special", "shared"), 0o1777);
  await chmod(path.join(home.home, "special", "tool"), 0o4755);
  await symlink("box/sub/ten.txt", path.join(home.home, "sizes", "ten-link"));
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

/** A page with one local tab, the panes on the given folders of the home (which must not be empty). */
const app = (left, right, { route } = {}) => appWithLocalTab(browser, backend, { left: at(left), right: at(right), route });

const status = (page) => page.locator("#logMsg");
const selected = (page, side) =>
  pane(page, side)
    .locator(".row.sel:not([hidden])")
    .evaluateAll((rows) => rows.map((r) => r.dataset.name).sort());

const waitFor = (what, check) => poll(check, what, 5_000);

/** Answers the prompt dialog (F2, F7) with `text`. */
async function answerPrompt(page, text) {
  const input = page.locator("#promptDialog[open] input");
  await input.waitFor();
  await input.fill(text);
  await input.press("Enter");
}

/** Waits until the copy dialog shows its result, then closes it. */
async function closeCopyDialog(page) {
  await page.locator("#copyDialog[open] .copy-line.result").waitFor();
  await page.locator("#copyDialog button.close").click();
  await page.locator("#copyDialog:not([open])").waitFor({ state: "attached" });
}

const confirm = answerConfirm;

test("selection by mouse and keys; Tab switches the pane, Mod+A keeps the current entry", async () => {
  const { page, errors } = await app("sel", "sel");
  await row(page, "remote", "b.txt").click();
  assert.deepEqual(await selected(page, "remote"), ["b.txt"]);
  await row(page, "remote", "d.txt").click({ modifiers: ["Shift"] });
  assert.deepEqual(await selected(page, "remote"), ["b.txt", "c.txt", "d.txt"]);
  await row(page, "remote", "c.txt").click({ modifiers: ["Control"] });
  assert.deepEqual(await selected(page, "remote"), ["b.txt", "d.txt"]);
  // Shift+Mod adds the range from the anchor (now c) to e.
  await row(page, "remote", "e.txt").click({ modifiers: ["Control", "Shift"] });
  assert.deepEqual(await selected(page, "remote"), ["b.txt", "c.txt", "d.txt", "e.txt"]);
  await page.keyboard.press("ArrowDown");
  assert.deepEqual(await selected(page, "remote"), ["d.txt"], "one step from the anchor");
  await page.keyboard.press("Home");
  assert.deepEqual(await selected(page, "remote"), ["a.txt"]);

  await page.keyboard.press("Control+a");
  assert.equal((await selected(page, "remote")).length, 5);
  assert.equal(await status(page).textContent(), t("status.selected", { n: 5 }));
  // F2 renames the current entry, not the selection.
  await page.keyboard.press("F2");
  assert.equal(await page.locator("#promptDialog[open] input").inputValue(), "a.txt");
  await page.keyboard.press("Escape");
  await page.locator("#promptDialog:not([open])").waitFor({ state: "attached" });

  // Listed again, the selection is cleared but the cursor stays on its entry and is the anchor.
  await page.keyboard.press("F3");
  await waitFor("selection cleared", async () => (await selected(page, "remote")).length === 0);
  assert.deepEqual(await pane(page, "remote").locator(".row.cur:not([hidden])").evaluateAll((r) => r.map((x) => x.dataset.name)), ["a.txt"]);
  await row(page, "remote", "c.txt").click({ modifiers: ["Shift"] });
  assert.deepEqual(await selected(page, "remote"), ["a.txt", "b.txt", "c.txt"]);

  await page.keyboard.press("Tab");
  assert.ok(await pane(page, "local").evaluate((p) => p.classList.contains("focused")));
  // Delete is not a delete key here.
  await row(page, "local", "a.txt").click();
  await page.keyboard.press("Delete");
  await page.waitForTimeout(150);
  assert.equal(await page.locator("dialog[open]").count(), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test("F7 and F2 with their undo; an existing name records nothing; a taken name is refused", async () => {
  const { page, errors } = await app("ops", "ops");
  await row(page, "remote", "keep.txt").click();

  await page.keyboard.press("F7");
  await answerPrompt(page, "New Folder");
  await row(page, "remote", "New Folder").waitFor();
  assert.ok(await exists(at("ops", "New Folder")));
  assert.deepEqual(await selected(page, "remote"), ["New Folder"], "the new folder is selected");
  // The same name again: the folder is there already, so no undo entry may take it away twice.
  await page.keyboard.press("F7");
  await answerPrompt(page, "New Folder");
  await page.waitForTimeout(200);

  await page.keyboard.press("Control+z");
  await row(page, "remote", "New Folder").waitFor({ state: "detached" });
  assert.equal(await exists(at("ops", "New Folder")), false);
  assert.equal(await status(page).textContent(), t("undo.done", { what: t("undo.lblMkdir", { name: "New Folder" }) }));
  await page.keyboard.press("Control+z");
  await waitFor("nothing to undo", async () => (await status(page).textContent()) === t("undo.nothing"));

  await row(page, "remote", "keep.txt").click();
  await page.keyboard.press("F2");
  await answerPrompt(page, "kept.txt");
  await row(page, "remote", "kept.txt").waitFor();
  assert.equal(await readFile(at("ops", "kept.txt"), "utf8"), "keep");
  await page.keyboard.press("Control+z");
  await row(page, "remote", "keep.txt").waitFor();
  assert.equal(await exists(at("ops", "kept.txt")), false);
  assert.equal(await status(page).textContent(), t("undo.done", { what: t("undo.lblRename", { n: 1 }) }));

  // Renaming onto another entry's name leaves both entries as they were; the
  // prompt stays open with the typed name and says why.
  await row(page, "remote", "keep.txt").click();
  await page.keyboard.press("F2");
  await answerPrompt(page, "other.txt");
  await page.locator("#log.err").waitFor();
  const refused = page.locator("#promptDialog[open] .err:not([hidden])");
  await refused.waitFor();
  assert.equal(await refused.textContent(), t("code.exists"));
  assert.equal(await page.locator("#promptDialog input").inputValue(), "other.txt");
  assert.equal(await readFile(at("ops", "keep.txt"), "utf8"), "keep");
  assert.equal(await readFile(at("ops", "other.txt"), "utf8"), "other");
  // A name that is no plain name is refused the same way before anything is asked of the backend.
  await answerPrompt(page, "a/b");
  await waitFor("refused as no name", async () => (await refused.textContent()) === t("err.badName"));
  assert.equal(await page.locator("#promptDialog input").inputValue(), "a/b");
  await page.keyboard.press("Escape");
  await page.locator("#promptDialog:not([open])").waitFor({ state: "attached" });

  // A folder that received a file meanwhile is not removed; the undo says so.
  await page.keyboard.press("F7");
  await answerPrompt(page, "Box");
  await row(page, "remote", "Box").waitFor();
  await writeFile(at("ops", "Box", "note.txt"), "mine");
  await page.keyboard.press("Control+z");
  const alert = page.locator("#alertDialog[open]");
  await alert.waitFor();
  assert.equal(await alert.locator(".msg").textContent(), t("undo.partial", { what: t("undo.lblMkdir", { name: "Box" }), n: 1 }));
  await alert.locator("button").click();
  assert.equal(await readFile(at("ops", "Box", "note.txt"), "utf8"), "mine");

  // The empty-space menu offers nothing to undo now and still makes folders.
  const box = await pane(page, "remote").locator(".listing").boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height - 5, { button: "right" });
  const items = await page.locator("#ctxMenu .mi").allTextContents();
  assert.equal(items[0], t("menu.newFolder"));
  await page.keyboard.press("Escape");
  assert.deepEqual(errors, []);
  await page.close();
});

test("F8 moves to the trash after confirmation, and Mod+Z brings the items back", async () => {
  const { page, errors } = await app("del", "del");
  const trash = path.join(home.home, ".local", "share", "Trash");

  await row(page, "remote", "keep.txt").click();
  await page.keyboard.press("F8");
  await confirm(page, t("confirm.trash", { name: "keep.txt" }), "cancel");
  assert.ok(await exists(at("del", "keep.txt")), "cancel deletes nothing");

  await row(page, "remote", "junk.txt").click();
  await page.keyboard.press("F8");
  await confirm(page, t("confirm.trash", { name: "junk.txt" }));
  await row(page, "remote", "junk.txt").waitFor({ state: "detached" });
  assert.equal(await status(page).textContent(), t("status.trashed"));
  assert.equal(await readFile(path.join(trash, "files", "junk.txt"), "utf8"), "junk");
  const info = await readFile(path.join(trash, "info", "junk.txt.trashinfo"), "utf8");
  assert.match(info, /^\[Trash Info\]$/m);
  assert.ok(info.includes(`Path=${at("del", "junk.txt")}`), info);

  // Two at once, from the context menu.
  await row(page, "remote", "keep.txt").click();
  await row(page, "remote", "more.txt").click({ modifiers: ["Control"] });
  await row(page, "remote", "more.txt").click({ button: "right" });
  await page.locator("#ctxMenu .mi.danger", { hasText: t("menu.delete") }).click();
  await confirm(page, t("confirm.trashMany", { n: 2 }));
  await row(page, "remote", "more.txt").waitFor({ state: "detached" });
  assert.equal(await status(page).textContent(), t("status.trashedN", { n: 2 }));

  await page.keyboard.press("Control+z");
  await row(page, "remote", "more.txt").waitFor();
  assert.equal(await readFile(at("del", "keep.txt"), "utf8"), "keep");
  // The empty space's menu offers the older entry by its label.
  const box = await pane(page, "remote").locator(".listing").boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height - 5, { button: "right" });
  const undoItem = page.locator("#ctxMenu .mi").first();
  assert.equal(await undoItem.textContent(), `${t("undo.menu", { what: t("undo.lblTrash", { n: 1 }) })}   Ctrl+Z`);
  await undoItem.click();
  await row(page, "remote", "junk.txt").waitFor();
  assert.equal(await readFile(at("del", "junk.txt"), "utf8"), "junk");
  assert.deepEqual(await readdir(path.join(trash, "files")), []);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the information dialog counts a folder's size and names a link's target; a click on the path copies it", async () => {
  const { page, errors } = await app("sizes", "sizes");
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: backend.origin });
  const dialog = page.locator("#infoDialog");

  await row(page, "remote", "f.bin").click();
  await page.keyboard.press("Control+i");
  await dialog.locator(".title").filter({ hasText: "f.bin" }).waitFor();
  assert.equal(await dialog.locator(".size").textContent(), "1.5 K");
  assert.equal(await dialog.locator(".type").textContent(), t("info.file"));
  assert.ok(await dialog.locator("button.calc").isHidden());
  assert.ok(await dialog.locator(".linkRow").isHidden(), "only a link has a target line");
  await dialog.locator("button.close").click();

  // A link names the text it points to.
  await row(page, "remote", "ten-link").click();
  await page.keyboard.press("Control+i");
  await dialog.locator(".title").filter({ hasText: "ten-link" }).waitFor();
  assert.equal(await dialog.locator(".type").textContent(), t("info.symlink"));
  await waitFor("the link's text", async () => (await dialog.locator(".link").textContent()) === "box/sub/ten.txt");
  assert.ok(await dialog.locator(".linkRow").isVisible());
  await dialog.locator("button.close").click();

  await row(page, "remote", "box").click({ button: "right" });
  await page.locator("#ctxMenu .mi", { hasText: t("menu.info") }).click();
  await dialog.locator(".title").filter({ hasText: "box" }).waitFor();
  assert.equal(await dialog.locator(".size").textContent(), "—");
  assert.equal(await dialog.locator(".type").textContent(), t("info.folder"));
  await dialog.locator("button.calc").click();
  await waitFor("the size", async () => (await dialog.locator(".size").textContent()).includes("·"));
  assert.equal(await dialog.locator(".size").textContent(), `30 B · ${t("info.counts", { files: 2, dirs: 1 })}`);
  assert.ok(await dialog.locator("button.stop").isHidden());
  assert.ok(await dialog.locator("button.calc").isEnabled());

  // The browser has no backend clipboard: the page's own one takes the text.
  await dialog.locator("code.path").click();
  await waitFor("path copied", async () => (await status(page).textContent()) === t("status.pathCopied"));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), at("sizes", "box"));
  await dialog.locator("button.close").click();

  // Mod+Alt+C copies the current entry's path the same way.
  await row(page, "remote", "f.bin").click();
  await page.keyboard.press("Control+Alt+c");
  await waitFor("clipboard", async () => (await page.evaluate(() => navigator.clipboard.readText())) === at("sizes", "f.bin"));
  assert.deepEqual(errors, []);
  await page.close();
});

test("the permissions dialog keeps boxes and octal field in step and applies, recursively for folders", async () => {
  const { page, errors } = await app("perm", "perm");
  const dialog = page.locator("#chmodDialog");
  const octal = dialog.locator("input.octal");
  const mode = async (...p) => (await stat(at(...p))).mode & 0o7777;
  const boxes = () => dialog.locator("input[data-bit]").evaluateAll((bs) => bs.filter((b) => b.checked).reduce((s, b) => s | Number(b.dataset.bit), 0));

  // F9 acts on the right pane's entry even with the left pane focused.
  await row(page, "remote", "p.txt").click();
  await row(page, "local", "pd").click();
  await page.keyboard.press("F9");
  await page.locator("#chmodDialog[open]").waitFor();
  assert.equal(await dialog.locator(".path").textContent(), at("perm", "p.txt"));
  assert.equal(await octal.inputValue(), "0644");
  assert.equal(await boxes(), 0o644);
  assert.ok(await dialog.locator(".recursiveRow").isHidden(), "a file has no recursive box");
  await dialog.locator('input[data-bit="16"]').check();
  assert.equal(await octal.inputValue(), "0664");
  await dialog.locator('button[value="apply"]').click();
  await waitFor("mode set", async () => (await mode("perm", "p.txt")) === 0o664);
  // The mode is on disk before the answer reaches the page: the status follows the answer.
  await waitFor("status", async () => (await status(page).textContent()) === t("status.chmodSet", { mode: "0664" }));

  // Typing sets the boxes; a text that is no mode cannot be applied; Enter applies.
  await page.keyboard.press("F9");
  await octal.fill("0758");
  assert.ok(await dialog.locator('button[value="apply"]').isDisabled());
  await octal.fill("600");
  assert.equal(await boxes(), 0o600);
  await octal.press("Enter");
  await waitFor("mode set", async () => (await mode("perm", "p.txt")) === 0o600);
  // Listed again: the row shows the new mode (rows are reused, so wait before pointing at one).
  await waitFor("listed again", async () => (await row(page, "remote", "p.txt").locator(".c-perm").textContent()).startsWith("0600"));

  await row(page, "remote", "pd").click({ button: "right" });
  await page.locator("#ctxMenu .mi", { hasText: t("menu.chmod") }).click();
  await page.locator("#chmodDialog[open]").waitFor();
  await octal.fill("0750");
  await dialog.locator("input.recursive").check();
  await dialog.locator('button[value="apply"]').click();
  await waitFor("recursive", async () => (await mode("perm", "pd", "inner.txt")) === 0o750);
  assert.equal(await mode("perm", "pd"), 0o750);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the permissions dialog shows and keeps the set-id and sticky digit the listing does not carry", async () => {
  const { page, errors } = await app("special", "special");
  const dialog = page.locator("#chmodDialog");
  const octal = dialog.locator("input.octal");
  const mode = async (...p) => (await stat(at(...p))).mode & 0o7777;

  // A shared sticky folder applied unchanged stays sticky.
  await row(page, "remote", "shared").click();
  await page.keyboard.press("F9");
  await page.locator("#chmodDialog[open]").waitFor();
  assert.equal(await octal.inputValue(), "1777");
  await dialog.locator('button[value="apply"]').click();
  await waitFor("applied", async () => (await status(page).textContent()) === t("status.chmodSet", { mode: "1777" }));
  assert.equal(await mode("special", "shared"), 0o1777);

  // Unticking a box keeps the set-user-id digit.
  await row(page, "remote", "tool").click();
  await page.keyboard.press("F9");
  await page.locator("#chmodDialog[open]").waitFor();
  assert.equal(await octal.inputValue(), "4755");
  await dialog.locator('input[data-bit="1"]').uncheck();
  assert.equal(await octal.inputValue(), "4754");
  await dialog.locator('button[value="apply"]').click();
  await waitFor("mode set", async () => (await mode("special", "tool")) === 0o4754);
  assert.deepEqual(errors, []);
  await page.close();
});

test("dragging rows copies them to the other pane or into its folder; F5 asks before replacing", async () => {
  const { page, errors } = await app("dragsrc", "dragdst");

  await row(page, "local", "x.txt").dragTo(pane(page, "remote").locator(".listing"), { targetPosition: { x: 60, y: 200 } });
  await row(page, "remote", "x.txt").waitFor();
  await closeCopyDialog(page);
  assert.equal(await readFile(at("dragdst", "x.txt"), "utf8"), "x from src");
  assert.equal(await readFile(at("dragsrc", "x.txt"), "utf8"), "x from src", "a copy leaves the source");

  await row(page, "local", "y.txt").dragTo(row(page, "remote", "inbox"));
  await closeCopyDialog(page);
  assert.ok(await exists(at("dragdst", "inbox", "y.txt")), "copied into the folder");
  assert.equal(await exists(at("dragdst", "y.txt")), false);

  // Dropping on the pane it came from does nothing.
  await row(page, "local", "y.txt").dragTo(pane(page, "local").locator(".listing"), { targetPosition: { x: 60, y: 200 } });
  await waitFor("same side", async () => (await status(page).textContent()) === t("status.sameSide"));

  // F5 with a name that exists: keep leaves the old file, replace overwrites it.
  await row(page, "local", "same.txt").click();
  await page.keyboard.press("F5");
  const question = page.locator("#copyConfirmDialog[open]");
  await question.waitFor();
  assert.equal(await question.locator(".dir").textContent(), at("dragdst"));
  await question.locator('button[value="merge"]').click();
  await closeCopyDialog(page);
  assert.equal(await status(page).textContent(), t("copy.done", { summary: sum([["copied", 0], ["skipped", 1]]) }));
  assert.equal(await readFile(at("dragdst", "same.txt"), "utf8"), "old");
  await page.keyboard.press("F5");
  await question.locator('button[value="replace"]').click();
  await page.locator("#copyDialog[open] .copy-line.result").waitFor();
  assert.equal(await readFile(at("dragdst", "same.txt"), "utf8"), "new");
  // A replace cannot be undone, and says so.
  await page.keyboard.press("Control+z");
  const alert = page.locator("#alertDialog[open]");
  await alert.waitFor();
  assert.equal(await alert.locator(".msg").textContent(), t("undo.replaced", { what: t("undo.lblCopy", { n: 1 }) }));
  await alert.locator("button").click();
  // The drag copy before it took only new names: its undo moves the copy to the trash.
  await page.keyboard.press("Control+z");
  await waitFor("copy undone", async () => !(await exists(at("dragdst", "inbox", "y.txt"))));

  // Into another tab: held over that tab's name, the tab comes forward and takes the drop.
  await page.locator("#btnNewTab").click();
  await page.locator("#connDialog[open] #lmLocal").click();
  await waitFor("second tab", async () => (await page.locator("#tabs .tab").count()) === 2);
  await goTo(page, "remote", at("dropdst"));
  await page.locator("#tabs .tab").first().locator(".name").click();
  await row(page, "local", "y.txt").waitFor();
  const src = await row(page, "local", "y.txt").boundingBox();
  const tabName = await page.locator("#tabs .tab").nth(1).boundingBox();
  await page.mouse.move(src.x + 20, src.y + src.height / 2);
  await page.mouse.down();
  await page.mouse.move(tabName.x + 10, tabName.y + tabName.height / 2, { steps: 5 });
  await page.waitForTimeout(800);
  await page.mouse.move(tabName.x + 12, tabName.y + tabName.height / 2);
  await waitFor("other tab current", () => page.locator("#tabs .tab").nth(1).evaluate((el) => el.classList.contains("active")));
  const target = await pane(page, "remote").locator(".listing").boundingBox();
  await page.mouse.move(target.x + 60, target.y + 200, { steps: 5 });
  await page.mouse.up();
  await waitFor("copied across tabs", () => exists(at("dropdst", "y.txt")));
  assert.deepEqual(errors, []);
  await page.close();
});

test("files dropped from the system ask before replacing a file of the same name", async () => {
  // The desktop window reports system drops as a bridge event; here the test
  // sends that event into the page's connection to the backend.
  let toPage = null;
  const { page, errors } = await app("sel", "dropdst", {
    route: (ws) => {
      ws.connectToServer();
      toPage = ws;
    },
  });

  const drop = async (side, where, paths) => {
    const box = await pane(page, side).locator(where).boundingBox();
    const x = Math.round(box.x + box.width / 2);
    const y = Math.round(box.y + Math.min(box.height / 2, 30));
    toPage.send(JSON.stringify({ event: "files:dropped", args: [x, y, paths] }));
  };
  const sources = [at("dropsrc", "same.txt"), at("dropsrc", "fresh.txt")];
  const question = page.locator("#copyConfirmDialog[open]");

  await drop("remote", ".listing", sources);
  await question.waitFor();
  await question.locator('button[value="merge"]').click();
  await closeCopyDialog(page);
  await row(page, "remote", "fresh.txt").waitFor();
  assert.equal(await readFile(at("dropdst", "same.txt"), "utf8"), "old", "keep leaves the existing file");
  assert.equal(await status(page).textContent(), t("copy.done", { summary: sum([["copied", 1], ["skipped", 1]]) }));

  await drop("remote", ".listing", sources);
  await question.locator('button[value="cancel"]').click();
  assert.equal(await readFile(at("dropdst", "same.txt"), "utf8"), "old", "cancel copies nothing");

  await drop("remote", ".listing", sources);
  await question.locator('button[value="replace"]').click();
  await closeCopyDialog(page);
  await waitFor("replaced", async () => (await readFile(at("dropdst", "same.txt"), "utf8")) === "dropped");

  // A drop on a pane head shows the dropped item's folder there.
  await drop("local", ".pane-head", [at("dropsrc", "fresh.txt")]);
  await row(page, "local", "fresh.txt").waitFor();
  assert.equal(await pane(page, "local").locator("input.path").inputValue(), at("dropsrc"));
  assert.ok(await pane(page, "local").evaluate((p) => p.classList.contains("focused")));
  assert.deepEqual(errors, []);
  await page.close();
});

test("the page's chooser answers the choose-folder button, and a cancel answers too", async () => {
  const { page, errors } = await app("sel", "sel");
  const chooser = page.locator("#chooserDialog");

  await pane(page, "local").locator('[data-act="local-pick"]').click();
  await chooser.locator('.crow[data-name="pickme"]').waitFor();
  assert.equal(await chooser.locator("input.cpath").inputValue(), home.home);
  assert.equal(await chooser.locator('.crow[data-name="sel"]').count(), 1);
  assert.equal(await chooser.locator('.crow:not(.dir)').count(), 0, "a folder chooser lists folders only");
  assert.ok(await chooser.locator(".cname").isHidden(), "no name field when choosing a folder");
  await chooser.locator('.crow[data-name="pickme"]').dblclick();
  await waitFor("inside", async () => (await chooser.locator("input.cpath").inputValue()) === at("pickme"));
  await chooser.locator("button.ok").click();
  await row(page, "local", "inside.txt").waitFor();
  assert.equal(await pane(page, "local").locator("input.path").inputValue(), at("pickme"));

  // Escape cancels; the pane stays and the next choice still works (the backend was answered).
  await pane(page, "remote").locator('[data-act="remote-pick"]').click();
  await page.locator("#chooserDialog[open]").waitFor();
  await page.keyboard.press("Escape");
  await page.locator("#chooserDialog:not([open])").waitFor({ state: "attached" });
  assert.equal(await pane(page, "remote").locator("input.path").inputValue(), at("sel"));
  await pane(page, "remote").locator('[data-act="remote-pick"]').click();
  // It starts where the last choice was made; "↑" and a selected row pick the folder.
  await waitFor("starts at the last folder", async () => (await chooser.locator("input.cpath").inputValue()) === at("pickme"));
  await chooser.locator("button.up").click();
  await chooser.locator('.crow[data-name="dragsrc"]').click();
  await chooser.locator("button.ok").click();
  await row(page, "remote", "x.txt").waitFor();
  assert.deepEqual(errors, []);
  await page.close();
});

test("a second delete started while the first one's trash call runs cannot approve the first one's permanent delete", async () => {
  let held = null;
  let toPage;
  const { page, errors } = await app("race", "race", {
    route: (ws) => {
      const server = ws.connectToServer();
      toPage = ws;
      ws.onMessage((text) => {
        const msg = JSON.parse(text);
        // The first trash call is held; it will find no trash, as on a network drive.
        if (msg.method === "LocalTrash" && held === null && String(msg.args?.[0]).endsWith("first.txt")) {
          held = msg.id;
          return;
        }
        server.send(text);
      });
    },
  });
  await row(page, "remote", "first.txt").click();
  await page.keyboard.press("F8");
  await confirm(page, t("confirm.trash", { name: "first.txt" }));
  await waitFor("the first trash call", () => held !== null);

  // While that call runs, a second delete asks its question ...
  await row(page, "remote", "second.txt").click();
  await page.keyboard.press("F8");
  const dialog = page.locator("#confirmDialog[open]");
  await dialog.waitFor();
  // ... and then the first call answers: its permanent-delete question waits for its turn.
  toPage.send(JSON.stringify({ id: held, result: { status: "notrash", path: "" } }));
  await page.waitForTimeout(300);
  await confirm(page, t("confirm.trash", { name: "second.txt" }));

  // That OK trashed second.txt only; first.txt is asked about on its own, and kept.
  await confirm(page, t("confirm.noTrashLeft", { n: 1 }), "cancel");
  await waitFor("second.txt in the trash", async () => !(await exists(at("race", "second.txt"))));
  assert.ok(await exists(at("race", "first.txt")), "no permanent delete without its own yes");
  assert.deepEqual(errors, []);
  await page.close();
});
