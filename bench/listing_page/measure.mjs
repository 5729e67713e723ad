// Drives the page in headless Chromium: each folder is opened from the path
// bar of the right pane several times (alternating with the other folder so
// that nothing is reused), best time kept. The browser is driven through a
// bare protocol pipe (cdp.mjs) rather than the test harness's driver, whose
// network instrumentation would add its own copy of every answer to the times.

import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { agreementVersion, startBackend } from "../../tests/e2e/harness.mjs";
import { launchPage } from "./cdp.mjs";

const base = process.env.BENCH_DIR;
const RUNS = 5;
const big = path.join(base, "f100000");
const small = path.join(base, "f1000");

const config = path.join(base, ".config");
await mkdir(path.join(config, "OrlithCommander"), { recursive: true });
await writeFile(path.join(config, "OrlithCommander", "eula.txt"), await agreementVersion());
await writeFile(
  path.join(config, "OrlithCommander", "tabs.json"),
  JSON.stringify([{ local: true, sessionId: "", localDir: base, remoteDir: base, follow: false }]),
);

const backend = await startBackend({ home: base, config });
const page = await launchPage({ width: 1340, height: 820 });
try {
  const errors = page.errors;
  await page.goto(backend.url.href);
  await page.evaluate(async () => {
    while (!document.querySelector(".view:not([hidden]) .remotePane .row")) await new Promise((r) => setTimeout(r, 20));
  });

  // Time from pressing Enter in the path bar to the frame that shows the folder's rows.
  const open = (folder) =>
    page.evaluate(async (dir) => {
      const root = document.querySelector(".view:not([hidden]) .remotePane");
      const bar = root.querySelector("input.path");
      // Focused and cancelable as a typed Enter is: the bar takes the key, and the
      // page's key handler does not also open the pane's current entry.
      bar.focus();
      bar.value = dir;
      const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const t0 = performance.now();
      bar.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
      for (;;) {
        const row = root.querySelector(".row:not([hidden])");
        if (row && row.dataset.path.startsWith(dir + "/")) break;
        await new Promise((r) => requestAnimationFrame(r));
      }
      await painted();
      const first = performance.now() - t0;
      // A large folder's first screen comes ahead of the whole listing.
      while (root.querySelector(".listing.preview")) await new Promise((r) => requestAnimationFrame(r));
      await painted();
      return { first, whole: performance.now() - t0 };
    }, folder);

  // Time from setting the scroll position to the frame that shows the last row.
  const toEnd = () =>
    page.evaluate(async () => {
      const root = document.querySelector(".view:not([hidden]) .remotePane");
      const listing = root.querySelector(".listing");
      const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      await painted();
      const names = [...root.querySelectorAll(".row:not([hidden])")].map((r) => r.dataset.name);
      const t0 = performance.now();
      listing.scrollTop = listing.scrollHeight;
      await painted();
      const t = performance.now() - t0;
      const shown = [...root.querySelectorAll(".row:not([hidden])")].map((r) => r.dataset.name).sort();
      listing.scrollTop = 0;
      return { t, last: shown[shown.length - 1], drawn: shown.length, before: names.length };
    });

  // Scrolling through page by page, one page per frame: mean and worst frame.
  const walk = () =>
    page.evaluate(async () => {
      const listing = document.querySelector(".view:not([hidden]) .remotePane .listing");
      const frames = [];
      let last = performance.now();
      for (let i = 0; i < 240; i++) {
        listing.scrollTop += listing.clientHeight;
        await new Promise((r) => requestAnimationFrame(r));
        const now = performance.now();
        frames.push(now - last);
        last = now;
      }
      listing.scrollTop = 0;
      frames.sort((a, b) => a - b);
      return { mean: frames.reduce((a, b) => a + b, 0) / frames.length, p95: frames[Math.floor(frames.length * 0.95)] };
    });

  // The same listing call over a bridge connection of its own, answer parsed:
  // what the page cannot do faster than.
  const rawCall = (folder) =>
    page.evaluate(
      ([dir, token]) =>
        new Promise((resolve, reject) => {
          const ws = new WebSocket(`ws://${location.host}/bridge?token=${token}`);
          ws.onerror = () => reject(new Error("bridge connection failed"));
          ws.onopen = () => {
            const t0 = performance.now();
            ws.onmessage = (ev) => {
              const n = JSON.parse(ev.data).result.length;
              resolve({ t: performance.now() - t0, n });
              ws.close();
            };
            ws.send(JSON.stringify({ id: 1, method: "LocalList", args: [dir] }));
          };
        }),
      [folder, backend.token],
    );

  const results = {};
  for (const [label, count] of [["100k", 100000], ["1k", 1000]]) results[label] = { count, paint: [], whole: [], end: [], call: [] };
  for (let run = 0; run < RUNS; run++) {
    for (const [label, folder] of [["100k", big], ["1k", small]]) {
      const opened = await open(folder);
      results[label].paint.push(opened.first);
      results[label].whole.push(opened.whole);
      const end = await toEnd();
      const expect = `file-${String(results[label].count).padStart(6, "0")}.txt`;
      if (end.last !== expect) throw new Error(`${label}: last row drawn is ${end.last}, expected ${expect}`);
      results[label].end.push(end.t);
      results[label].drawn = end.drawn;
      results[label].call.push((await rawCall(folder)).t);
    }
  }
  const walkBig = await (async () => {
    await open(big);
    return walk();
  })();
  if (errors.length) throw new Error(`page errors: ${errors.join("; ")}`);

  const best = (xs) => Math.min(...xs);
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  for (const label of ["100k", "1k"]) {
    const r = results[label];
    console.log(
      `${label} (${r.count} files): first paint best ${best(r.paint).toFixed(0)} ms, median ${median(r.paint).toFixed(0)} ms; ` +
        `whole listing shown best ${best(r.whole).toFixed(0)} ms; ` +
        `scroll to end best ${best(r.end).toFixed(1)} ms, median ${median(r.end).toFixed(1)} ms; rows in the DOM ${r.drawn}; ` +
        `the bare LocalList call (backend, transfer, JSON) best ${best(r.call).toFixed(0)} ms`,
    );
  }
  console.log(`100k page-per-frame scroll: mean frame ${walkBig.mean.toFixed(1)} ms, p95 ${walkBig.p95.toFixed(1)} ms`);
  console.log(`first paint of 100,000 entries: ${best(results["100k"].paint).toFixed(0)} ms`);
  const ratio = best(results["100k"].paint) / Math.max(1, best(results["1k"].paint));
  console.log(`ratio first paint (100k / 1k, lower is better): ${ratio.toFixed(2)}`);
} finally {
  await page.close();
  await backend.stop();
}
