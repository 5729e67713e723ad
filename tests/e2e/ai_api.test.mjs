// The AI service path end to end: the key typed into the settings dialog goes to a
// real credential store (gnome-keyring on a private D-Bus), a filter suggestion
// then travels to a local server playing the Messages API with that key, and the
// key is in no file of the config folder.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { appWithLocalTab, poll, startEnv, useBrowser } from "./harness.mjs";

const KEY = "sk-ant-test-4711";
const ctx = useBrowser();

// A session bus of our own with gnome-keyring on it, unlocked.
let keyring;
async function startKeyring() {
  const dir = await mkdtemp(path.join(tmpdir(), "oc-e2e-keyring-"));
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  const [address] = await new Promise((resolve) => createInterface({ input: bus.stdout }).once("line", (l) => resolve([l])));
  const env = { DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: dir };
  const daemon = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env: { ...process.env, ...env, HOME: dir },
    stdio: ["pipe", "ignore", "ignore"],
  });
  daemon.stdin.end("test-keyring-password\n");
  const owned = () =>
    new Promise((resolve) =>
      execFile(
        "dbus-send",
        ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
        { env: { ...process.env, ...env } },
        (err, out) => resolve(!err && out.includes("true")),
      ),
    );
  await poll(owned, "the secret service");
  return {
    env,
    stop: async () => {
      daemon.kill();
      bus.kill();
      await rm(dir, { recursive: true, force: true });
    },
  };
}

// The Messages API: every request is kept; the answer is a filter list.
const requests = [];
let api;
before(async () => {
  keyring = await startKeyring();
  api = createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      requests.push({ url: req.url, headers: req.headers, body: JSON.parse(body || "null") });
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ content: [{ type: "text", text: 'Sure: ["node_modules", "*.tmp"]' }] }));
    });
  });
  await new Promise((resolve) => api.listen(0, "127.0.0.1", resolve));
});
after(async () => {
  api?.close();
  await keyring?.stop();
});

async function filesUnder(dir) {
  const out = [];
  for (const e of await readdir(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...(await filesUnder(p)));
    else if (e.isFile()) out.push(p);
  }
  return out;
}

test("a key stored in the settings dialog carries a filter suggestion through the service", async () => {
  const env = await startEnv(ctx, { f: { "a.txt": "A" } }, {}, {
    env: { ...keyring.env, ANTHROPIC_BASE_URL: `http://127.0.0.1:${api.address().port}` },
  });
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend());

  await page.locator("#btnSettings").click();
  await page.locator("#settingsDialog[open] #aiEngine").waitFor();
  await page.locator("#aiEngine").selectOption("api");
  await page.locator("#aiApiKey").fill(KEY);
  await page.locator('#settingsDialog button[value="save"]').click();
  await page.locator("#settingsDialog:not([open])").waitFor({ state: "attached" });

  // Opened again, the field shows only that a key is stored.
  await page.locator("#btnSettings").click();
  await page.locator("#settingsDialog[open]").waitFor();
  await poll(async () => (await page.locator("#aiApiKey").getAttribute("data-i18n-ph")) === "settings.apikeySaved", "stored key");
  assert.equal(await page.locator("#aiApiKey").inputValue(), "");
  await page.locator('#settingsDialog button[value="cancel"]').click();

  await page.locator("#btnSync").click();
  await page.locator("#syncDialog[open]").waitFor();
  await page.locator('.sync-tab[data-tab="filter"]').click();
  await page.locator("#syncAiText").fill("dependencies and temporary files");
  await page.locator("#syncAiBtn").click();
  await poll(async () => (await page.locator("#syncExclude").inputValue()) === "node_modules\n*.tmp", "suggested filters");

  assert.equal(requests.length, 1);
  const [sent] = requests;
  assert.equal(sent.url, "/v1/messages");
  assert.equal(sent.headers["x-api-key"], KEY);
  assert.match(sent.body.system, /EXCLUDE glob patterns/);
  assert.match(sent.body.messages[0].content, /dependencies and temporary files/);

  for (const file of await filesUnder(env.configDir)) {
    assert.ok(!(await readFile(file, "utf8")).includes(KEY), `the key is in ${file}`);
  }
  assert.deepEqual(errors, []);
});
