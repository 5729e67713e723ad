// The viewer against the real backend: previews arrive late (held back on the
// bridge), the user steps through ten pictures faster than they come, and only
// the last one is ever drawn; at the end "▶" is disabled and → does nothing.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { appWithLocalTab, goTo, pane, poll, startEnv, useBrowser } from "./harness.mjs";

const ctx = useBrowser();
const HOLD_MS = 250;

test("fast stepping shows only the last picture; the end disables ▶", async () => {
  const env = await startEnv(ctx, { pics: { "readme.txt": "ten pictures\n", sub: {} } });
  const dir = path.join(env.home.home, "pics");
  await mkdir(dir, { recursive: true });
  // Ten PNGs of distinct widths, so that each drawn picture tells which file it is.
  for (let i = 0; i < 10; i++) execFileSync("vips", ["black", path.join(dir, `p${i}.png`), String(20 + i), "10"]);

  const previews = new Set();
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), {
    route: (ws) => {
      const server = ws.connectToServer();
      ws.onMessage((text) => {
        const msg = JSON.parse(text);
        if (msg.method === "PreviewFile") previews.add(msg.id);
        server.send(text);
      });
      // Answers to previews come late, as from a slow disk or server.
      server.onMessage((text) => {
        const msg = JSON.parse(text);
        if (previews.has(msg.id)) setTimeout(() => ws.send(text), HOLD_MS);
        else ws.send(text);
      });
    },
  });
  await goTo(page, "local", dir);
  await page.evaluate(() => {
    window.__drawn = [];
    new MutationObserver(() => {
      for (const img of document.querySelectorAll("#viewerBody img")) window.__drawn.push(img.getAttribute("src"));
    }).observe(document.getElementById("viewerBody"), { childList: true });
  });

  await pane(page, "local").locator('.row[data-name="p0.png"]').click();
  await page.keyboard.press(" ");
  await page.locator("#viewer:not([hidden])").waitFor();
  // Folders are not stepped through: p0 … p9 and readme.txt are the files.
  await poll(async () => (await page.locator("#viewerPos").textContent())?.startsWith("1 / 11"), "the first position");
  for (let i = 0; i < 9; i++) await page.keyboard.press("ArrowRight");
  assert.equal(await page.locator("#viewerName").textContent(), "p9.png");

  const img = page.locator("#viewerBody img");
  await img.waitFor();
  await poll(async () => (await img.evaluate((i) => i.naturalWidth)) === 29, "p9 to be drawn");
  await page.waitForTimeout(HOLD_MS * 2);
  const widths = await page.evaluate(async () => {
    const out = [];
    for (const src of window.__drawn) {
      const im = new Image();
      im.src = src;
      await im.decode();
      out.push(im.naturalWidth);
    }
    return out;
  });
  // p0 may have been drawn before the stepping began; nothing between it and p9.
  assert.deepEqual(widths.filter((w) => w !== 20), [29]);

  // The pane followed the viewer.
  assert.equal(await pane(page, "local").locator(".row.sel").getAttribute("data-name"), "p9.png");

  await page.keyboard.press("ArrowRight"); // readme.txt, the last file
  await page.locator("#viewerBody .viewer-text").waitFor();
  assert.equal(await page.locator("#viewerNext").isDisabled(), true);
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.locator("#viewerName").textContent(), "readme.txt");
  assert.equal(await page.locator("#viewerPrev").isDisabled(), false);

  await page.keyboard.press("Escape");
  await page.locator("#viewer[hidden]").waitFor({ state: "attached" });
  assert.deepEqual(errors, []);
});
