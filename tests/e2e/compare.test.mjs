// Compare and merge against the real backend: two folders compared, a differing
// file opened in the diff tab, a block carried across, undone and saved; a save
// over a file changed on disk refused; three files merged with one conflict.

import assert from "node:assert/strict";
import { readFile, utimes, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { answerConfirm, appWithLocalTab, catalogue, fillText, poll, startEnv, statusText, tabNames, useBrowser } from "./harness.mjs";

const ctx = useBrowser();
const en = await catalogue("en");
const t = (key, params = {}) => fillText(en, key, params);

/** Names of the compare rows of a pane, top to bottom, with "-" for a side where the entry is absent. */
const cmpRows = (page, side) =>
  page.locator(`.view:not([hidden]) .${side}Pane .cmpRow`).evaluateAll((rows) =>
    rows
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
      .map((r) => (r.classList.contains("cmpMissing") ? "-" : r.dataset.name)),
  );

const diffRows = (page) =>
  page.locator(".diffView:not([hidden]) tbody tr[data-row]").evaluateAll((rows) => rows.map((r) => [r.className.split(" ")[0], ...[...r.querySelectorAll("td.txt")].map((c) => c.textContent)]));

test("compare two folders, open a differing file, carry a block across, undo and save", async () => {
  const env = await startEnv(ctx, {
    cmpL: { "same.txt": "s\n", "doc.txt": "a\nb\nc\nd\n", sub: { "x.txt": "1" }, "onlyL.txt": "l" },
    cmpR: { "same.txt": "s\n", "doc.txt": "a\nB\nc\nd\ne\n", sub: { "x.txt": "1" }, "onlyR.txt": "r" },
  });
  const at = (...p) => path.join(env.home.home, ...p);
  for (const f of ["cmpL/same.txt", "cmpR/same.txt", "cmpL/sub/x.txt", "cmpR/sub/x.txt"]) await utimes(at(f), 1_600_000_000, 1_600_000_000);
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), { left: at("cmpL"), right: at("cmpR") });

  await page.locator("#btnCompare").click();
  await answerConfirm(page, t("cmp.askStart", { left: at("cmpL"), right: at("cmpR") }));
  await page.locator(".view.cmpMode:not([hidden])").waitFor();
  // "Differences": identical files hide, the identical folder stays reachable.
  await poll(async () => (await cmpRows(page, "local")).length === 4, "compare rows");
  assert.deepEqual(await cmpRows(page, "local"), ["sub", "doc.txt", "onlyL.txt", "-"]);
  assert.deepEqual(await cmpRows(page, "remote"), ["sub", "doc.txt", "-", "onlyR.txt"]);
  assert.equal(await statusText(page), t("cmp.summary", { differs: 1, left: 1, right: 1, same: 3 }));
  const bar = page.locator(".view:not([hidden]) .cmpBar");
  await bar.locator('button[data-filter="all"]').click();
  assert.deepEqual(await cmpRows(page, "local"), ["sub", "doc.txt", "onlyL.txt", "-", "same.txt"]);
  await bar.locator('button[data-filter="diff"]').click();
  assert.deepEqual(await cmpRows(page, "local"), ["sub", "doc.txt", "onlyL.txt", "-"]);

  await page.locator(`.view:not([hidden]) .localPane .cmpRow[data-name="doc.txt"]`).dblclick();
  await page.locator(".diffView:not([hidden])").waitFor();
  await poll(async () => (await diffRows(page)).length === 5, "diff rows");
  assert.deepEqual(await diffRows(page), [
    ["same", "a", "a"],
    ["change", "b", "B"],
    ["same", "c", "c"],
    ["same", "d", "d"],
    ["right", "", "e"],
  ]);

  // The change to the right, undone from the row's menu, then again and saved.
  // Clicked on its left text: the middle of a row holds the block's hover buttons.
  const cell = (i) => page.locator(`.diffView:not([hidden]) tr[data-row="${i}"] td.txt.l`);
  await cell(1).click();
  await page.locator(".diffView:not([hidden]) .diffBar button", { hasText: "▶" }).click();
  await poll(async () => (await diffRows(page))[1][0] === "same", "block copied");
  assert.ok((await tabNames(page)).includes("● ≠ doc.txt"));
  await cell(1).click({ button: "right" });
  await page.locator("#ctxMenu").getByText(t("diff.undo")).click();
  await poll(async () => (await diffRows(page))[1][0] === "change", "copy undone");
  assert.ok((await tabNames(page)).includes("≠ doc.txt"));
  assert.ok(await page.locator(".diffView:not([hidden]) button.save").isHidden());

  await cell(1).click();
  await page.locator(".diffView:not([hidden]) .diffBar button", { hasText: "▶" }).click();
  await poll(async () => (await diffRows(page))[1][0] === "same", "block copied again");
  await page.locator(".diffView:not([hidden]) button.save").click();
  await answerConfirm(page, t("diff.confirmSave", { path: at("cmpR", "doc.txt") }));
  await poll(async () => (await readFile(at("cmpR", "doc.txt"), "utf8")) === "a\nb\nc\nd\ne\n", "right file saved");
  assert.equal(await statusText(page), t("diff.saved", { path: at("cmpR", "doc.txt") }));

  // Someone changes the left file on disk; a save of an edit to it is refused.
  await writeFile(at("cmpL", "doc.txt"), "changed elsewhere\n");
  await utimes(at("cmpL", "doc.txt"), 1_700_000_000, 1_700_000_000);
  await cell(4).click();
  await page.locator(".diffView:not([hidden]) .diffBar button", { hasText: "◀" }).click();
  await page.locator(".diffView:not([hidden]) button.save").click();
  await answerConfirm(page, t("diff.confirmSave", { path: at("cmpL", "doc.txt") }));
  const alert = page.locator("#alertDialog[open]");
  await alert.waitFor();
  assert.equal(await alert.locator(".msg").textContent(), t("diff.err.changedOnDisk"));
  await alert.locator("button").click();
  assert.equal(await readFile(at("cmpL", "doc.txt"), "utf8"), "changed elsewhere\n");
  assert.deepEqual(errors, []);
});

test("a long file's diff draws only the lines in view; stepping to the last block scrolls it into view", async () => {
  const lines = Array.from({ length: 30_000 }, (_, i) => `line ${i + 1}`);
  const changed = [...lines];
  changed[14_000] = "middle change";
  changed[29_990] = "late change";
  const env = await startEnv(ctx, { bigL: { "long.txt": lines.join("\n") + "\n" }, bigR: { "long.txt": changed.join("\n") + "\n" } });
  const at = (...p) => path.join(env.home.home, ...p);
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), { left: at("bigL"), right: at("bigR") });
  await page.locator("#btnCompare").click();
  await answerConfirm(page, t("cmp.askStart", { left: at("bigL"), right: at("bigR") }));
  await page.locator(`.view:not([hidden]) .localPane .cmpRow[data-name="long.txt"]`).dblclick();
  const view = page.locator(".diffView:not([hidden])");
  await view.locator('tr[data-row="0"]').waitFor();
  await view.locator('.diffBar button[data-filter="all"]').click();

  const table = () =>
    view.locator(".diffScroll").evaluate((s) => ({
      drawn: s.querySelectorAll("tr[data-row]").length,
      lineHeight: s.querySelector("tr[data-row]").offsetHeight,
      height: s.scrollHeight,
      visible: [...s.querySelectorAll("tr[data-row]")]
        .filter((r) => r.getBoundingClientRect().bottom > s.getBoundingClientRect().top && r.getBoundingClientRect().top < s.getBoundingClientRect().bottom)
        .map((r) => Number(r.dataset.row)),
    }));
  const before = await table();
  assert.ok(before.drawn < 400, `${before.drawn} lines drawn`);
  assert.ok(Math.abs(before.height - 30_000 * before.lineHeight) < 200, "the scroll height stands for every line");

  // ▼ twice: the late change becomes current, drawn and in view (the changes are close
  // enough for the line search, which takes at most 40,000 lines between them).
  for (let i = 0; i < 2; i++) await view.locator(".diffBar button", { hasText: "▼" }).click();
  const late = view.locator('tr[data-row="29990"]');
  await late.waitFor();
  assert.match(await late.getAttribute("class"), /\bcur\b/);
  assert.deepEqual(await late.locator("td.txt").allTextContents(), ["line 29991", "late change"]);
  assert.ok((await table()).visible.includes(29_990));
  // Scrolled back to the top by hand, the first lines are drawn again.
  await view.locator(".diffScroll").evaluate((s) => (s.scrollTop = 0));
  await view.locator('tr[data-row="0"]').waitFor();
  assert.deepEqual(errors, []);
});

test("merge three files with one conflict and save the result", async () => {
  const env = await startEnv(ctx, {
    m: { "base.txt": "a\nb\nc\nd\ne\n", "mine.txt": "a\nB\nc\nD1\ne\n", "theirs.txt": "a\nb\nc\nD2\ne\nf\n" },
  });
  const at = (...p) => path.join(env.home.home, ...p);
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), { left: at("m"), right: at("m") });
  await page.locator("#btnMerge").click();
  const dlg = page.locator("#mergeDialog[open]");
  await dlg.waitFor();
  for (const [src, name] of [["base", "base.txt"], ["mine", "mine.txt"], ["theirs", "theirs.txt"]])
    await dlg.locator(`.merge-src[data-src="${src}"] input`).fill(at("m", name));
  await dlg.locator("button.compare").click();
  await poll(async () => (await dlg.locator(".merge-status").textContent()) === t("merge.openConflicts", { n: 1 }), "merge result");
  assert.equal(await dlg.locator(".merge-seg.conflict").count(), 1);
  assert.ok(await dlg.locator("button.save").isDisabled());
  assert.ok(await dlg.locator("button.ai").isEnabled(), "AI help is offered for the conflict");
  assert.equal(await dlg.locator(".merge-target input").inputValue(), at("m", "mine-merged.txt"));

  await dlg.locator('.merge-seg.conflict button[data-choice="both"]').click();
  assert.equal(await dlg.locator(".merge-status").textContent(), t("merge.ready", { merged: 2, conflicts: 1 }));
  // The result must not replace a source.
  await dlg.locator(".merge-target input").fill(at("m", "mine.txt"));
  await dlg.locator("button.save").click();
  await poll(async () => (await dlg.locator(".merge-status").textContent()) === t("merge.err.overwriteSource"), "refusal");
  await dlg.locator(".merge-target input").fill(at("m", "result.txt"));
  await dlg.locator("button.save").click();
  await page.locator("#mergeDialog:not([open])").waitFor({ state: "attached" });
  assert.equal(await readFile(at("m", "result.txt"), "utf8"), "a\nB\nc\nD1\nD2\ne\nf\n");
  assert.equal(await statusText(page), t("merge.saved", { path: at("m", "result.txt") }));
  assert.deepEqual(errors, []);
});
