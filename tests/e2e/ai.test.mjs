// The AI buttons against the real backend, with a stand-in for the AI command-line
// tool first on PATH: rename suggestions fill the rows of their own files (a name
// that would leave the folder is refused on its row), conflicts resolved by the AI
// and saved, the payload shown before sending, and an answer that arrives after
// the dialog closed is dropped.

import assert from "node:assert/strict";
import { chmod, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { appWithLocalTab, catalogue, fillText, pane, poll, startEnv, useBrowser } from "./harness.mjs";

const en = await catalogue("en");
const t = (key, params = {}) => fillText(en, key, params);

// The stand-in answers by the kind of request (each has its own system text) with
// the text in answers/<kind>, as the tool's print mode does; with the file "slow"
// present it first waits two seconds.
let bin;
const oldPath = process.env.PATH;
before(async () => {
  bin = await mkdtemp(path.join(tmpdir(), "oc-e2e-claude-"));
  await writeFile(
    path.join(bin, "claude"),
    `#!/bin/sh
D='${bin}'
[ -e "$D/slow" ] && sleep 2
cat > "$D/input"
case "$(head -c 40 "$D/input")" in
  "Du benennst"*) kind=rename ;;
  "You resolve merge"*) kind=merge ;;
  *) kind=other ;;
esac
mv "$D/input" "$D/prompt-$kind"
node -e 'process.stdout.write(JSON.stringify({type:"result",result:require("fs").readFileSync(process.argv[1],"utf8")}))' "$D/answer-$kind"
`,
  );
  await chmod(path.join(bin, "claude"), 0o755);
  process.env.PATH = `${bin}:${oldPath}`;
});
after(async () => {
  process.env.PATH = oldPath;
  await rm(bin, { recursive: true, force: true });
});
const answer = (kind, text) => writeFile(path.join(bin, `answer-${kind}`), text);

const ctx = useBrowser();
const dialog = (page) => page.locator("#renameDialog");
const rows = (page) =>
  dialog(page)
    .locator(".rn-item")
    .evaluateAll((items) => items.map((i) => [i.querySelector(".rn-name").textContent, i.querySelector("input.new").value, i.classList.contains("ai-refused")]));

async function openRename(page) {
  await pane(page, "remote").locator(".row:not([hidden])").first().click();
  await page.keyboard.press("Control+a");
  await page.keyboard.press("F6");
  await dialog(page).locator(".rn-item").first().waitFor();
}

test("rename suggestions fill the rows of their files; a name that leaves the folder is refused", async () => {
  const env = await startEnv(ctx, { ren: { "a.txt": "A", "b.txt": "B", "c.txt": "C" } });
  const dir = path.join(env.home.home, "ren");
  await answer("rename", 'Gern:\n```json\n["2024 c.txt", "../../escaped.txt", "2024 a.txt"]\n```');
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), { right: dir });
  await openRename(page);
  await dialog(page).locator("input.instruction").fill("Jahr voran");
  await dialog(page).locator("button.suggest").click();
  await poll(async () => (await rows(page)).some(([, n]) => n.startsWith("2024")), "suggestions");
  // Sorted by new name; the refused suggestion leaves b.txt as it was, marked.
  assert.deepEqual(await rows(page), [
    ["c.txt", "2024 a.txt", false],
    ["a.txt", "2024 c.txt", false],
    ["b.txt", "b.txt", true],
  ]);
  const prompt = await readFile(path.join(bin, "prompt-rename"), "utf8");
  // Names in file order, each with its metadata (here the file date).
  assert.match(prompt, /Anweisung: Jahr voran\n\nDateien \(3\):\n1\. a\.txt   \[Metadaten: [^\n]+\]\n2\. b\.txt   \[[^\n]+\]\n3\. c\.txt   \[[^\n]+\]\n$/);

  // Asked again with the table sorted: each answer still lands on its own file.
  await answer("rename", '["1.txt", "..", "0.txt"]');
  await dialog(page).locator("button.suggest").click();
  await poll(async () => (await rows(page))[0][1] === "0.txt", "second suggestions");
  assert.deepEqual(await rows(page), [
    ["c.txt", "0.txt", false],
    ["a.txt", "1.txt", false],
    ["b.txt", "b.txt", true],
  ]);

  await dialog(page).locator("button.apply").click();
  await poll(async () => !(await dialog(page).evaluate((d) => d.open)), "the dialog to close");
  assert.deepEqual((await readdir(dir)).sort(), ["0.txt", "1.txt", "b.txt"]);
  assert.equal(await readFile(path.join(dir, "0.txt"), "utf8"), "C");
  assert.equal(await readFile(path.join(dir, "1.txt"), "utf8"), "A");
  assert.deepEqual(errors, []);
  await page.close();
});

test("an answer that comes after the dialog closed is dropped", async () => {
  const env = await startEnv(ctx, { late: { "x.txt": "X" } });
  const dir = path.join(env.home.home, "late");
  await answer("rename", '["late.txt"]');
  await writeFile(path.join(bin, "slow"), "");
  try {
    const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), { right: dir });
    await openRename(page);
    await dialog(page).locator("input.instruction").fill("anders");
    await dialog(page).locator("button.suggest").click();
    assert.equal(await dialog(page).locator(".rn-status").textContent(), t("status.aiThinking"));
    await dialog(page).locator("button.cancel").click();
    await openRename(page);
    assert.equal(await dialog(page).locator("button.suggest").isEnabled(), true, "the reopened dialog is not left busy");
    await new Promise((r) => setTimeout(r, 2500));
    assert.deepEqual(await rows(page), [["x.txt", "x.txt", false]]);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await rm(path.join(bin, "slow"), { force: true });
  }
});

test("conflicts resolved by the AI, the payload shown first, and the result saved", async () => {
  const env = await startEnv(ctx, {
    m: { "base.txt": "a\nb\nc\nd\ne\n", "mine.txt": "a\nB\nc\nD1\ne\n", "theirs.txt": "a\nb\nc\nD2\ne\nf\n" },
  });
  const at = (...p) => path.join(env.home.home, ...p);
  await answer("merge", 'Here you go:\n[{"index":0,"lines":["D1 and D2"],"reason":"Keeps both intents."}]');
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), { left: at("m"), right: at("m") });
  await page.locator("#btnMerge").click();
  const dlg = page.locator("#mergeDialog[open]");
  await dlg.waitFor();
  for (const src of ["base", "mine", "theirs"]) await dlg.locator(`.merge-src[data-src="${src}"] input`).fill(at("m", `${src}.txt`));
  await dlg.locator("button.compare").click();
  await poll(async () => (await dlg.locator(".merge-status").textContent()) === t("merge.openConflicts", { n: 1 }), "merge result");

  await dlg.locator("button.payload").click();
  const alert = page.locator("#alertDialog[open]");
  await alert.waitFor();
  assert.equal(
    await alert.locator(".msg").textContent(),
    `${t("merge.payloadIntro")}\n\n### conflict 0\nbase:\n  d\nmine:\n  D1\ntheirs:\n  D2\n\n`,
  );
  await alert.locator("button").click();

  await dlg.locator("button.ai").click();
  await poll(async () => (await dlg.locator('.merge-seg.conflict button[data-choice="ai"].chosen').count()) === 1, "the AI choice");
  assert.match(await dlg.locator(".merge-seg.conflict").textContent(), /Keeps both intents\./);
  assert.equal(await dlg.locator(".merge-status").textContent(), t("merge.ready", { merged: 2, conflicts: 1 }));
  assert.equal(await readFile(path.join(bin, "prompt-merge"), "utf8").then((p) => p.includes("### conflict 0\nbase:\n  d\n")), true);

  await dlg.locator(".merge-target input").fill(at("m", "result.txt"));
  await dlg.locator("button.save").click();
  await page.locator("#mergeDialog:not([open])").waitFor({ state: "attached" });
  assert.equal(await readFile(at("m", "result.txt"), "utf8"), "a\nB\nc\nD1 and D2\ne\nf\n");
  assert.deepEqual(errors, []);
});

test("an answer with fewer resolutions than conflicts changes nothing", async () => {
  const env = await startEnv(ctx, {
    m: { "base.txt": "a\nb\nc\nd\ne\n", "mine.txt": "a\nB\nc\nD1\ne\n", "theirs.txt": "a\nb2\nc\nD2\ne\n" },
  });
  const at = (...p) => path.join(env.home.home, ...p);
  await answer("merge", '[{"index":0,"lines":["x"],"reason":"r"}]');
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), { left: at("m"), right: at("m") });
  await page.locator("#btnMerge").click();
  const dlg = page.locator("#mergeDialog[open]");
  await dlg.waitFor();
  for (const src of ["base", "mine", "theirs"]) await dlg.locator(`.merge-src[data-src="${src}"] input`).fill(at("m", `${src}.txt`));
  await dlg.locator("button.compare").click();
  await poll(async () => (await dlg.locator(".merge-status").textContent()) === t("merge.openConflicts", { n: 2 }), "merge result");
  await dlg.locator("button.ai").click();
  await poll(async () => (await dlg.locator(".merge-status").textContent()).includes("1"), "the refusal");
  assert.equal(await dlg.locator(".merge-status").textContent(), "KI lieferte 1 Auflösungen für 2 Konflikte");
  assert.equal(await dlg.locator('.merge-seg.conflict button[data-choice="ai"]').count(), 0);
  assert.deepEqual(errors, []);
});

test("filters suggested from a description are added to the exclude list once", async () => {
  const env = await startEnv(ctx, { f: { "a.txt": "A" } });
  await answer("other", 'Here you go: ["node_modules", "*.tmp"]');
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend());
  await page.locator("#btnSync").click();
  await page.locator("#syncDialog[open]").waitFor();
  await page.locator('.sync-tab[data-tab="filter"]').click();
  await page.locator("#syncExclude").fill("*.tmp\n.git");
  await page.locator("#syncAiText").fill("skip dependencies and temporary files");
  await page.locator("#syncAiBtn").click();
  await poll(async () => (await page.locator("#syncExclude").inputValue()).includes("node_modules"), "suggested filters");
  // What was there stays first; a suggestion already listed is not added twice.
  assert.equal(await page.locator("#syncExclude").inputValue(), "*.tmp\n.git\nnode_modules");
  const prompt = await readFile(path.join(bin, "prompt-other"), "utf8");
  assert.match(prompt, /skip dependencies and temporary files/);
  assert.deepEqual(errors, []);
});
