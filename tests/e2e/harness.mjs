// Shared pieces of the end-to-end tests: a throwaway home folder, the backend
// in serve mode, and headless Chromium driven by playwright-core.

import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { access, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

export const repoRoot = fileURLToPath(new URL("../..", import.meta.url));

// playwright-core is a dev dependency of the page, installed under frontend/.
const require = createRequire(path.join(repoRoot, "frontend", "package.json"));
const { chromium } = require("playwright-core");

const CHROMIUM = process.env.CHROMIUM_BIN ?? "/usr/bin/chromium";
const START_TIMEOUT_MS = 30_000;

/**
 * Creates a temporary home folder holding `tree` (name -> file text, or a
 * nested object for a folder) and a config folder inside it.
 */
export async function makeHome(tree) {
  const home = await mkdtemp(path.join(tmpdir(), "oc-e2e-"));
  const fill = async (dir, node) => {
    for (const [name, content] of Object.entries(node)) {
      const p = path.join(dir, name);
      if (typeof content === "string") await writeFile(p, content);
      else {
        await mkdir(p);
        await fill(p, content);
      }
    }
  };
  await fill(home, tree);
  const config = path.join(home, ".config");
  await mkdir(config, { recursive: true });
  return { home, config, remove: () => rm(home, { recursive: true, force: true }) };
}

/**
 * Starts `orlith-commander --serve` for the given home folder and waits for
 * the one line that tells its address. ORLITH_BIN overrides the binary; `env`
 * adds to the backend's environment.
 */
export async function startBackend({ home, config, env = {} }) {
  const bin = process.env.ORLITH_BIN ?? path.join(repoRoot, "build", "orlith-commander");
  if (!existsSync(bin)) throw new Error(`backend binary not found: ${bin} (build it or set ORLITH_BIN)`);

  const proc = spawn(bin, ["--serve"], {
    // No update feed unless a test serves one: a test run never reaches out to the network.
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: config, QT_QPA_PLATFORM: "offscreen", ORLITH_UPDATE_FEED: "", ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  proc.stderr.setEncoding("utf8");
  proc.stderr.on("data", (chunk) => (stderr = (stderr + chunk).slice(-4000)));

  const stop = () => stopProcess(proc);
  try {
    const url = await new Promise((resolve, reject) => {
      let out = "";
      const timer = setTimeout(() => reject(new Error(`no address from the backend within ${START_TIMEOUT_MS} ms`)), START_TIMEOUT_MS);
      proc.stdout.setEncoding("utf8");
      proc.stdout.on("data", (chunk) => {
        out += chunk;
        const m = /http:\/\/\S+/.exec(out);
        if (m && out.includes("\n", m.index)) {
          clearTimeout(timer);
          resolve(new URL(m[0]));
        }
      });
      proc.once("error", (err) => {
        clearTimeout(timer);
        reject(err);
      });
      proc.once("exit", (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`backend ended before serving (code ${code}, signal ${signal}):\n${stderr}`));
      });
    });
    return { url, origin: url.origin, token: url.searchParams.get("token"), pid: proc.pid, stop, stderr: () => stderr };
  } catch (err) {
    await stop();
    throw err;
  }
}

async function stopProcess(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return;
  const exited = new Promise((resolve) => proc.once("exit", resolve));
  proc.kill("SIGTERM");
  const timer = setTimeout(() => proc.kill("SIGKILL"), 5_000);
  await exited;
  clearTimeout(timer);
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/** Collects console errors and uncaught page errors as texts. */
export function collectPageErrors(page) {
  const errors = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") errors.push(`console: ${msg.text()}`);
  });
  page.on("pageerror", (err) => errors.push(`page: ${err.message}`));
  return errors;
}

// ---- the page of the commander ----

/** The agreement version the page asks for, read from its source so the tests follow a new text. */
export async function agreementVersion() {
  const src = await readFile(path.join(repoRoot, "frontend", "src", "workbench", "agreement.ts"), "utf8");
  const m = /AGREEMENT_VERSION\s*=\s*"([^"]+)"/.exec(src);
  if (!m) throw new Error("AGREEMENT_VERSION not found");
  return m[1];
}

/**
 * A tree for makeHome's config folder ("OrlithCommander" under .config),
 * with the agreement already accepted unless `agreement` is false, and the
 * one-time question about the Markdown default already asked unless
 * `askedDefault` is false (it would otherwise open over every test's page).
 */
export async function configTree(files = {}, { agreement = true, askedDefault = true } = {}) {
  const asked = askedDefault ? { "md-default-asked": "1" } : {};
  const own = agreement ? { "eula.txt": await agreementVersion(), ...asked, ...files } : { ...asked, ...files };
  return { ".config": { OrlithCommander: own } };
}

/** Whether a path exists. */
export const exists = (p) => access(p).then(() => true, () => false);

/** A catalogue text with its placeholders filled the way the page fills them. */
export function fillText(dict, key, params = {}) {
  return dict[key].replace(/\{(\w+)\}/g, (w, n) => (n in params ? String(params[n]) : w));
}

/**
 * A run summary as the page words it: `parts` are [kind, count] pairs in the
 * engine's order ("copied", "skipped", "moved", "failed", …).
 */
export function summaryIn(dict, parts, { cancelled = false } = {}) {
  const text = parts.map(([kind, n]) => fillText(dict, `sum.${kind}`, { n })).join(dict["sum.sep"]);
  return cancelled ? fillText(dict, "sum.cancelled", { summary: text }) : text;
}

/** A message dictionary of the page, key → text, read from its source. */
export async function catalogue(lang) {
  const src = await readFile(path.join(repoRoot, "frontend", "src", "i18n", `${lang}.ts`), "utf8");
  const dict = {};
  for (const m of src.matchAll(/^\s*"([^"]+)":\s*("(?:[^"\\]|\\.)*"),?\s*$/gm)) dict[m[1]] = JSON.parse(m[2]);
  return dict;
}

/** A new page of the app at the given size, with its console errors collected. */
export async function openApp(browser, backend, { width = 1340, height = 820 } = {}) {
  const page = await browser.newPage({ viewport: { width, height } });
  const errors = collectPageErrors(page);
  await page.goto(backend.url.href);
  return { page, errors };
}

/** Names of the rows a pane draws, top to bottom ("local" = left, "remote" = right). */
export function rowNames(page, side) {
  return page.locator(`.view:not([hidden]) .${side}Pane .row:not([hidden])`).evaluateAll((rows) =>
    rows
      .map((r) => ({ name: r.dataset.name, y: r.getBoundingClientRect().top }))
      .sort((a, b) => a.y - b.y)
      .map((r) => r.name),
  );
}

/** A locator inside the current tab's pane. */
export function pane(page, side) {
  return page.locator(`.view:not([hidden]) .${side}Pane`);
}

/**
 * Lists a folder in a pane through its path bar and waits until its rows are drawn
 * (the folder must not be empty). A listing still under way from the page's start
 * (restored tabs, follow mode) may land after ours on a loaded machine, so the
 * folder is entered again when it does not show up.
 */
export async function goTo(page, side, folder) {
  const bar = pane(page, side).locator("input.path");
  const sel = `.view:not([hidden]) .${side}Pane .row:not([hidden])`;
  for (let attempt = 1; ; attempt++) {
    await bar.fill(folder);
    await bar.press("Enter");
    try {
      await page.waitForFunction(
        ([sel, dir]) => {
          const row = document.querySelector(sel);
          return !!row && row.dataset.path === `${dir}/${row.dataset.name}`;
        },
        [sel, folder],
        { timeout: 10000 },
      );
      return;
    } catch (err) {
      if (attempt === 3) throw err;
    }
  }
}

// ---- shared set-up of a test file ----

/**
 * One browser for the test file's tests and a list of clean-ups run after them,
 * newest first. `ctx.browser` is set once the file's `before` has run.
 */
export function useBrowser() {
  const ctx = { browser: null, cleanups: [] };
  before(async () => {
    ctx.browser = await launchBrowser();
  });
  after(async () => {
    for (const fn of ctx.cleanups.reverse()) await fn().catch(() => {});
    await ctx.browser?.close();
  });
  return ctx;
}

/**
 * A home folder holding `tree` and the config files (the agreement accepted
 * unless `agreement` is false), with a backend started on it; both are
 * cleaned up with the test file. `restartBackend` stops it and starts a new one.
 * `opts.env` adds to the backend's environment.
 */
export async function startEnv(ctx, tree = {}, configFiles = {}, opts = {}) {
  const home = await makeHome({ ...tree, ...(await configTree(configFiles, opts)) });
  const start = () => startBackend({ ...home, env: opts.env });
  let backend = await start();
  ctx.cleanups.push(() => home.remove(), () => backend.stop());
  return {
    home,
    configDir: path.join(home.config, "OrlithCommander"),
    backend: () => backend,
    restartBackend: async () => {
      await backend.stop();
      backend = await start();
      ctx.cleanups.push(() => backend.stop());
      return backend;
    },
  };
}

/** Like openApp, with the page's bridge connection passed through `route` first (playwright's routeWebSocket). */
export async function openRouted(browser, backend, route, { width = 1340, height = 820 } = {}) {
  const page = await browser.newPage({ viewport: { width, height } });
  const errors = collectPageErrors(page);
  await page.routeWebSocket(/\/bridge/, route);
  await page.goto(backend.url.href);
  return { page, errors };
}

/**
 * A page with a local tab: the one restored, or a new one from the connection
 * manager shown when none was saved. With `left` and `right` the panes are
 * then listed there (the folders must not be empty).
 */
export async function appWithLocalTab(browser, backend, { left, right, route } = {}) {
  const app = route ? await openRouted(browser, backend, route) : await openApp(browser, backend);
  const manager = app.page.locator("#connDialog[open] #lmLocal");
  const firstRow = pane(app.page, "remote").locator(".row").first();
  await Promise.race([manager.waitFor(), firstRow.waitFor()]);
  if (await manager.isVisible()) await manager.click();
  await firstRow.waitFor();
  if (left) await goTo(app.page, "local", left);
  if (right) await goTo(app.page, "remote", right);
  return app;
}

/**
 * Opens a tab on `sshd` (from sshd.mjs) through the connection manager, as `name`,
 * with its key and its folder, trusting its host key; then waits for the row
 * `firstName` in the server pane. The manager is opened when tabs came back.
 */
export async function openServerTab(page, sshd, { name = "srv", firstName }) {
  const form = page.locator("#connDialog[open] #lmForm");
  await Promise.race([form.waitFor(), page.locator("#tabs .tab").first().waitFor()]);
  if (!(await form.isVisible())) await page.locator("#btnNewTab").click();
  await page.locator("#lmNew").click();
  for (const [field, value] of Object.entries({ name, host: sshd.host, port: sshd.port, user: sshd.user, remotePath: sshd.folder, keyPath: sshd.clientKey }))
    await form.locator(`[name="${field}"]`).fill(String(value));
  await page.locator("#lmLogin").click();
  await page.locator("#hostkeyDialog[open] .hk-ok").click();
  await row(page, "remote", firstName).waitFor();
}

/** Calls `check` until it answers something true, and answers that; fails after `ms`. */
export async function poll(check, what, ms = 10_000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** A JSON file's content, null while it is missing or empty. */
export const readJson = async (file) => JSON.parse((await readFile(file, "utf8").catch(() => "")) || "null");

/** A shown row of the current tab's pane (rows scrolled out of view or removed are kept hidden for reuse). */
export const row = (page, side, name) => pane(page, side).locator(`.row:not([hidden])[data-name="${name}"]`);

/** The status line's text. */
export const statusText = (page) => page.locator("#logMsg").textContent();

/** Names of the tabs in the tab bar. */
export const tabNames = (page) => page.locator("#tabs .tab .name").allTextContents();

/** Answers the open confirm dialog with `button` ("ok" or "cancel"), after checking its text when one is expected. */
export async function answerConfirm(page, expected, button = "ok") {
  const dialog = page.locator("#confirmDialog[open]");
  await dialog.waitFor();
  const msg = await dialog.locator(".msg").textContent();
  if (expected !== undefined && expected !== null && msg !== expected)
    throw new Error(`confirm asked ${JSON.stringify(msg)}, expected ${JSON.stringify(expected)}`);
  await dialog.locator(`button[value="${button}"]`).click();
  // Answered: the dialog closes, or at once shows the next question waiting in the queue.
  await page.waitForFunction((asked) => {
    const d = document.querySelector("#confirmDialog");
    return !d.open || d.querySelector(".msg").textContent !== asked;
  }, msg);
}
