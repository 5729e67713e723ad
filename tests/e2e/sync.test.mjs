// The sync dialog against the real backend: a local mirror from preview to
// summary, a stopped run shown as stopped, and a saved plan that survives a
// backend restart and then finds nothing to do.

import assert from "node:assert/strict";
import { open, readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { appWithLocalTab, catalogue, exists, fillText, poll, readJson, startEnv, useBrowser } from "./harness.mjs";

const ctx = useBrowser();
const en = await catalogue("en");
const t = (key, params = {}) => fillText(en, key, params);

let env;
const at = (...parts) => path.join(env.home.home, ...parts);

test.before(async () => {
  env = await startEnv(ctx, {
    src: { "a.txt": "alpha", sub: { "b.txt": "beta" }, "skip.log": "excluded" },
    dst: { "old.txt": "old", "keep.log": "kept" },
    bigsrc: { "big.bin": "" },
    bigdst: { "x.txt": "x" },
  });
  // Sparse: a copy that takes long enough to be stopped, at no disk cost.
  const big = await open(at("bigsrc", "big.bin"), "r+");
  await big.truncate(1024 ** 3);
  await big.close();
});

async function openDialog(page) {
  await page.locator("#btnSync").click();
  await page.locator("#syncDialog[open]").waitFor();
}

async function fillForm(page, { src, dst, mirror = true, exclude = "" }) {
  await page.locator("#syncDir").selectOption("ll");
  await page.locator("#syncSrc").fill(src);
  await page.locator("#syncDst").fill(dst);
  await page.locator(`input[name="syncMode"][value="${mirror ? "mirror" : "update"}"]`).check();
  await page.locator('.sync-tab[data-tab="filter"]').click();
  await page.locator("#syncExclude").fill(exclude);
  await page.locator('.sync-tab[data-tab="sync"]').click();
}

const statusOf = (page) => page.locator("#syncStatus").textContent();

async function compare(page) {
  await page.locator("#syncCompareBtn").click();
  await poll(async () => !(await page.locator("#syncCompareBtn").isDisabled()) && (await statusOf(page)) !== t("sync.comparing"), "compare");
}

test("a local mirror: preview, run and summary", async () => {
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend());
  await openDialog(page);
  await fillForm(page, { src: at("src"), dst: at("dst"), exclude: "*.log" });
  assert.ok(await page.locator("#syncRun").isDisabled(), "Run waits for a compare");
  await compare(page);
  const rows = await page.locator("#syncPreview .sync-row .path").allTextContents();
  assert.deepEqual(rows, ["old.txt", "sub", "a.txt", "sub/b.txt"]); // deletions lead the preview
  assert.equal(
    await statusOf(page),
    t("sync.summary", { new: 2, upd: 0, mv: 0, del: 1, same: 0 }) + " · " + t("sync.folders", { n: 1 }) + " · 9 B",
  );
  // An edit makes the plan stale.
  await page.locator("#syncDst").fill(at("dst") + "/");
  assert.ok(await page.locator("#syncRun").isDisabled());
  assert.equal(await statusOf(page), t("sync.needCompare"));
  await page.locator("#syncDst").fill(at("dst"));
  await compare(page);

  await page.locator("#syncRun").click();
  const confirm = page.locator("#confirmDialog[open]");
  await confirm.waitFor();
  assert.equal(await confirm.locator(".msg").textContent(), t("sync.mirrorWarn", { n: 1 }));
  await confirm.locator('button[value="ok"]').click();
  // The one file of the destination is more than half of it: asked once more.
  await poll(async () => (await page.locator("#confirmDialog[open] .msg").textContent().catch(() => "")) ===
    t("sync.massDelete", { n: "1" }), "the mass-deletion question");
  await confirm.locator('button[value="ok"]').click();
  const line = page.locator("#syncProgress");
  await poll(async () => (await line.textContent()).startsWith(t("sync.done", { summary: "" })), "the summary");
  assert.equal(await line.textContent(), t("sync.done", { summary: "2 new, 0 updated, 0 moved, 1 deleted" }));
  assert.equal(await readFile(at("dst", "sub", "b.txt"), "utf8"), "beta");
  assert.equal(await readFile(at("dst", "keep.log"), "utf8"), "kept");
  assert.ok(await exists(at("dst", ".OrlithTrash", "old.txt")), "deleted into the target's trash");
  assert.ok(await page.locator("#syncLog").isVisible(), "the run's log can be opened");
  assert.ok(!(await exists(at("dst", "skip.log"))));

  // Saved as a plan, it outlives the backend and the page.
  await page.locator("#syncPlanSave").click();
  const prompt = page.locator("#promptDialog[open]");
  await prompt.waitFor();
  await prompt.locator("input").fill("Docs");
  await prompt.locator('button[value="ok"]').click();
  await poll(async () => (await readJson(path.join(env.configDir, "sync-plans.json")))?.[0]?.name === "Docs", "the plan file");
  await page.locator("#syncClose").click();
  await page.close();
  assert.deepEqual(errors, []);

  const backend = await env.restartBackend();
  const again = await appWithLocalTab(ctx.browser, backend);
  await openDialog(again.page);
  await again.page.locator("#syncPreset").selectOption("Docs");
  assert.equal(await again.page.locator("#syncSrc").inputValue(), at("src"));
  await compare(again.page);
  assert.equal(await statusOf(again.page), t("sync.noChanges"));
  assert.ok(await again.page.locator("#syncRun").isDisabled());
  await again.page.close();
  assert.deepEqual(again.errors, []);
});

test("a stopped run says so and leaves no partial file", async () => {
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend());
  await openDialog(page);
  await fillForm(page, { src: at("bigsrc"), dst: at("bigdst"), mirror: false });
  await compare(page);
  await page.locator("#syncRun").click();
  await page.locator("#syncStop:not([hidden])").waitFor();
  await page.locator("#syncStop").click();
  const line = page.locator("#syncProgress");
  await poll(async () => (await line.textContent()).startsWith(t("sync.stopped", { summary: "" })), "the stopped line", 30_000);
  assert.ok(!(await line.textContent()).startsWith(t("sync.done", { summary: "" })));
  assert.deepEqual(await readdir(at("bigdst")), ["x.txt"]);
  await page.close();
  assert.deepEqual(errors, []);
});
