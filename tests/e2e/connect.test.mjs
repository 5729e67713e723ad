// Connections against the real backend and a private sshd: the connection
// manager (save, keychain failure, login, retry, close), the server-key
// question for unknown and changed keys, the session bookmarks menu, closing a
// session tab, session tabs surviving a restart, and the sidebar's saved
// connections.

import assert from "node:assert/strict";
import net from "node:net";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { catalogue, fillText, goTo, openApp, pane, poll, readJson, rowNames, startEnv, statusText, tabNames, useBrowser } from "./harness.mjs";
import { sshdUnavailable, startSshd } from "./sshd.mjs";

const noSshd = await sshdUnavailable();
const ctx = useBrowser();
let en, sshd;

before(async () => {
  en = await catalogue("en");
  if (!noSshd) sshd = await startSshd({ "hello.txt": "hi", docs: { "readme.md": "# r" }, pics: { "p.jpg": "x" } });
});

after(async () => {
  await sshd?.stop();
});

const tr = (key, params = {}) => fillText(en, key, params);
const setup = (configFiles = {}, tree = {}) => startEnv(ctx, tree, configFiles);

async function fillForm(page, values) {
  const form = page.locator("#connDialog[open] #lmForm");
  for (const [name, value] of Object.entries(values)) {
    const input = form.locator(`[name="${name}"]`);
    if (typeof value === "boolean") await input.setChecked(value);
    else await input.fill(String(value));
  }
}

function closedPort() {
  return new Promise((resolve) => {
    const srv = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

test("a refused connection is retried once and then shown; the manager stays until a tab is open", async () => {
  const { backend } = await setup();
  const { page, errors } = await openApp(ctx.browser, backend());
  await page.locator("#connDialog[open]").waitFor();

  const port = await closedPort();
  await fillForm(page, { name: "down", host: "127.0.0.1", port, user: "nobody", password: "pw" });
  const sawRetry = page.waitForFunction((text) => document.getElementById("logMsg").textContent === text, en["status.retry"], { polling: 20 });
  await page.locator("#lmLogin").click();
  await sawRetry;
  const line = page.locator("#lmError:not([hidden])");
  await line.waitFor();
  assert.match(await line.textContent(), /refused/i);
  // Worded by the page; only the network library's own reason comes as it is.
  assert.ok((await line.textContent()).startsWith(tr("conn.failed", { reason: "" })), await line.textContent());
  // No tab; the form is as it was; the login saved the session first.
  assert.equal(await page.locator("#tabs .tab").count(), 0);
  assert.equal(await page.locator('#lmForm [name="port"]').inputValue(), String(port));
  assert.deepEqual(await page.locator("#lmList .lm-item b").allTextContents(), ["down"]);
  assert.deepEqual(await page.locator("#sidebar .si.conn .lbl").allTextContents(), ["down"]);

  await page.locator("#lmClose").click();
  assert.equal(await statusText(page), en["err.openFirst"]);
  assert.ok(await page.locator("#connDialog").evaluate((d) => d.open));

  // Host and user are required, the form says so before anything is sent.
  await page.locator("#lmNew").click();
  await fillForm(page, { name: "x", host: "h" });
  await page.locator("#lmLogin").click();
  assert.equal(await page.locator('#lmForm [name="user"]').evaluate((i) => i.validity.valueMissing), true);
  assert.deepEqual(await page.locator("#lmList .lm-item b").allTextContents(), ["down"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("saving, the server-key question, listing the server, session bookmarks, and closing disconnects", { skip: noSshd || false }, async () => {
  const { backend, configDir } = await setup();
  const { page, errors } = await openApp(ctx.browser, backend());
  await page.locator("#connDialog[open]").waitFor();

  // No credential store here: the password cannot be kept, the session is saved all the same.
  await fillForm(page, { name: "box", host: sshd.host, port: sshd.port, user: sshd.user, remotePath: sshd.folder, password: sshd.password, savePass: true });
  await page.locator("#lmSave").click();
  await page.locator("#lmError:not([hidden])").waitFor();
  assert.match(await page.locator("#lmError").textContent(), /^Passwort im Schlüsselbund speichern: /);
  await page.locator('#lmList .lm-item.sel:has-text("box")').waitFor();
  const stored = await readFile(path.join(configDir, "sessions.json"), "utf8");
  assert.equal(JSON.parse(stored)[0].host, sshd.host);
  assert.ok(!stored.includes(sshd.password), "no password in sessions.json");

  // Unknown key: the question with the server's fingerprint; Cancel opens nothing.
  const hk = page.locator("#hostkeyDialog[open]");
  await page.locator("#lmLogin").click();
  await hk.waitFor();
  assert.equal(await hk.locator(".msg").textContent(), tr("hk.unknown", { host: sshd.host, port: sshd.port }));
  assert.equal(await hk.locator(".hk-fp").textContent(), sshd.fingerprints.a);
  assert.ok(await hk.locator(".hk-warn").isHidden());
  assert.equal(await hk.locator(".hk-ok").textContent(), en["hk.trust"]);
  await hk.locator('button[value="cancel"]').click();
  await page.locator(`#lmError:has-text("${en["err.hkCancel"]}")`).waitFor();
  assert.equal(await page.locator("#tabs .tab").count(), 0);

  // Trusted: the tab opens on the server folder; the key is stored.
  await page.locator("#lmLogin").click();
  await hk.locator(".hk-ok").click();
  await pane(page, "remote").locator('.row[data-name="hello.txt"]').waitFor();
  assert.deepEqual(await rowNames(page, "remote"), ["docs", "pics", "hello.txt"]);
  assert.equal(await pane(page, "remote").locator("input.path").inputValue(), sshd.folder);
  assert.deepEqual(await tabNames(page), ["box"]);
  assert.ok(await page.locator("#connDialog").evaluate((d) => !d.open));
  assert.match(await statusText(page), /Schlüsselbund/, "the unsaved password is still reported");
  const knownHosts = await readFile(path.join(configDir, "known_hosts"), "utf8");
  assert.ok(knownHosts.includes(`[${sshd.host}]:${sshd.port} ssh-ed25519 `));
  assert.ok((await sshd.connections()) >= 1);

  // Bookmarks of the session under the server pane's "★".
  const star = pane(page, "remote").locator(".favBtn");
  const menu = page.locator("#bmMenu:not([hidden])");
  const bookmarks = async () => (await readJson(path.join(configDir, "sessions.json")))[0].bookmarks;
  await star.click();
  assert.deepEqual(await menu.locator(".mi").allTextContents(), [en["menu.noFavs"], en["menu.rememberPath"]]);
  await menu.locator(".mi", { hasText: en["menu.rememberPath"] }).click();
  await poll(async () => (await statusText(page)) === tr("status.favAdded", { path: sshd.folder }), "the bookmark's report");
  assert.deepEqual(await bookmarks(), [sshd.folder]);
  await goTo(page, "remote", `${sshd.folder}/docs`);
  await star.click();
  // The remove item is offered although the current folder is not a bookmark.
  assert.deepEqual(await menu.locator(".mi").allTextContents(), [`📁 ${sshd.folder}`, en["menu.rememberPath"], en["menu.removePath"]]);
  await menu.locator(".mi").first().click();
  await pane(page, "remote").locator('.row[data-name="hello.txt"]').waitFor();
  await star.click();
  await menu.locator(".mi").first().click({ button: "right" });
  await poll(async () => (await statusText(page)) === en["status.favRemoved"], "the removal's report");
  assert.deepEqual(await bookmarks(), []);
  assert.deepEqual(await menu.locator(".mi").allTextContents(), [en["menu.noFavs"], en["menu.rememberPath"]]);
  await page.keyboard.press("Escape");

  // Closing the tab ends the connection and brings the manager back.
  await page.locator("#tabs .tab .x").click();
  await page.locator("#connDialog[open]").waitFor();
  await poll(async () => (await sshd.connections()) === 0, "the server to see the connection end");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a session with a key file logs in without a password and its tab comes back after a restart", { skip: noSshd || false }, async () => {
  const env = await setup({}, { Work: { "w.txt": "" } });
  const local = path.join(env.home.home, "Work");
  let { page, errors } = await openApp(ctx.browser, env.backend());
  await page.locator("#connDialog[open]").waitFor();

  await fillForm(page, { name: "keyed", host: sshd.host, port: sshd.port, user: sshd.user, keyPath: sshd.clientKey });
  await page.locator("#lmLogin").click();
  await page.locator("#hostkeyDialog[open] .hk-ok").click();
  // No remote path: the server's home.
  await pane(page, "remote").locator(`.row[data-name="${path.basename(sshd.folder)}"]`).waitFor();
  assert.equal(await pane(page, "remote").locator("input.path").inputValue(), path.dirname(sshd.folder));
  await goTo(page, "remote", `${sshd.folder}/docs`);
  await goTo(page, "local", local);
  const tabsFile = path.join(env.configDir, "tabs.json");
  const saved = await poll(async () => {
    const t = await readJson(tabsFile);
    return t?.[0]?.remoteDir === `${sshd.folder}/docs` && t[0].localDir === local && t;
  }, "the session tab in tabs.json");
  assert.equal(saved.length, 1);
  assert.equal(saved[0].local, false);
  await page.close();

  // Beside it: a tab of a deleted session, one whose server key would have to
  // be confirmed (the same server under another name), and a local tab.
  const sessions = await readJson(path.join(env.configDir, "sessions.json"));
  const keyed = sessions[0];
  await writeFile(path.join(env.configDir, "sessions.json"), JSON.stringify([...sessions, { ...keyed, id: "s00000000000000aa", name: "other", host: "localhost" }]));
  await writeFile(
    tabsFile,
    JSON.stringify([
      saved[0],
      { local: false, sessionId: "s00000000000000ff", localDir: local, remoteDir: "/", follow: false },
      { local: false, sessionId: "s00000000000000aa", localDir: local, remoteDir: "", follow: false },
      { local: true, sessionId: "", localDir: local, remoteDir: local, follow: false },
    ]),
  );

  await env.restartBackend();
  ({ page, errors } = await openApp(ctx.browser, env.backend()));
  // The same server under another name asks about its key on restore too; declined, that tab stays and says why.
  const hk = page.locator("#hostkeyDialog[open]");
  await hk.waitFor();
  assert.equal(await hk.locator(".msg").textContent(), tr("hk.unknown", { host: "localhost", port: sshd.port }));
  await hk.locator('button[value="cancel"]').click();
  await poll(async () => (await tabNames(page)).length === 3 && (await readJson(tabsFile))?.length === 3, "three tabs restored and stored");
  assert.deepEqual(await tabNames(page), ["keyed", "other", en["pane.local"]]);
  assert.deepEqual((await readJson(tabsFile)).map((t) => t.sessionId), [keyed.id, "s00000000000000aa", ""], "the deleted session's tab is gone, the declined one kept");
  assert.equal(await page.locator("#connDialog").evaluate((d) => d.open), false);
  await page.locator("#tabs .tab .name", { hasText: "other" }).click();
  const offline = page.locator(".view:not([hidden]) .offline-reason");
  assert.equal(await offline.textContent(), tr("tab.offline", { name: "other", reason: en["err.hkCancel"] }));
  // Log in again: the question once more; trusted, the tab connects in its own place.
  await page.locator(".view:not([hidden]) .relogin").click();
  await hk.waitFor();
  await hk.locator(".hk-ok").click();
  await pane(page, "remote").locator(`.row[data-name="${path.basename(sshd.folder)}"]`).waitFor();
  assert.deepEqual(await tabNames(page), ["keyed", "other", en["pane.local"]]);
  assert.equal(await pane(page, "local").locator("input.path").inputValue(), local);
  await page.locator("#tabs .tab.active .x").click();
  await poll(async () => (await tabNames(page)).length === 2 && (await readJson(tabsFile))?.length === 2, "the other tab closed");
  await page.locator("#tabs .tab .name", { hasText: "keyed" }).click();
  await pane(page, "remote").locator('.row[data-name="readme.md"]').waitFor();
  assert.equal(await pane(page, "remote").locator("input.path").inputValue(), `${sshd.folder}/docs`);
  assert.equal(await pane(page, "local").locator("input.path").inputValue(), local);
  await poll(async () => (await readJson(tabsFile)).map((t) => t.sessionId).join() === `${keyed.id},`, "the stored tabs");

  // The sidebar's saved connection: the open tab is selected; once closed, a click connects again.
  const sidebarConn = page.locator("#sidebar .si.conn", { hasText: "keyed" });
  await page.locator("#tabs .tab .name", { hasText: en["pane.local"] }).click();
  await sidebarConn.click();
  await poll(async () => (await page.locator("#tabs .tab.active .name").textContent()) === "keyed", "the session tab to be current");
  await page.locator("#tabs .tab.active .x").click();
  await poll(async () => (await tabNames(page)).length === 1, "the session tab to close");
  await sidebarConn.click();
  await poll(async () => (await tabNames(page)).join() === `${en["pane.local"]},keyed`, "a new session tab");
  await pane(page, "remote").locator(`.row[data-name="${path.basename(sshd.folder)}"]`).waitFor();
  assert.deepEqual(errors, []);
  await page.close();
});

test("a changed server key shows the warning and the dangerous trust button; Cancel opens no tab", { skip: noSshd || false }, async () => {
  const key = { id: "s0000000000000001", name: "moved", host: sshd.host, port: sshd.port, user: sshd.user, remotePath: "", keyPath: sshd.clientKey, savePass: false, bookmarks: [] };
  const { backend } = await setup({
    "sessions.json": JSON.stringify([key]),
    known_hosts: `[${sshd.host}]:${sshd.port} ${await sshd.hostPublicKey("a")}\n`,
  });
  await sshd.restart({ hostKey: "b" });
  try {
    const { page, errors } = await openApp(ctx.browser, backend());
    // Double-click logs in with the saved session as it is.
    await page.locator("#connDialog[open] #lmList .lm-item", { hasText: "moved" }).dblclick();
    const hk = page.locator("#hostkeyDialog[open]");
    await hk.waitFor();
    assert.equal(await hk.locator(".msg").textContent(), tr("hk.changed", { host: sshd.host, port: sshd.port }));
    assert.equal(await hk.locator(".hk-fp").textContent(), sshd.fingerprints.b);
    assert.equal(await hk.locator(".hk-warn").textContent(), en["hk.warn"]);
    assert.ok(await hk.locator(".hk-warn").isVisible());
    assert.equal(await hk.locator(".hk-ok").textContent(), en["hk.trustDanger"]);
    // Enter alone does not trust a changed key.
    await page.keyboard.press("Enter");
    await page.locator(`#lmError:has-text("${en["err.hkCancel"]}")`).waitFor();
    assert.equal(await page.locator("#tabs .tab").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await sshd.restart({ hostKey: "a" });
  }
});

test("a restored tab whose server key changed asks about the key; declined, it stays as a tab that says why", { skip: noSshd || false }, async () => {
  const key = { id: "s0000000000000002", name: "moved", host: sshd.host, port: sshd.port, user: sshd.user, remotePath: "", keyPath: sshd.clientKey, savePass: false, bookmarks: [] };
  const saved = [{ local: false, sessionId: key.id, localDir: "", remoteDir: `${sshd.folder}/docs`, follow: false }];
  const env = await setup({
    "sessions.json": JSON.stringify([key]),
    known_hosts: `[${sshd.host}]:${sshd.port} ${await sshd.hostPublicKey("a")}\n`,
    "tabs.json": JSON.stringify(saved),
  });
  await sshd.restart({ hostKey: "b" });
  try {
    const { page, errors } = await openApp(ctx.browser, env.backend());
    const hk = page.locator("#hostkeyDialog[open]");
    await hk.waitFor();
    assert.equal(await hk.locator(".msg").textContent(), tr("hk.changed", { host: sshd.host, port: sshd.port }));
    assert.equal(await hk.locator(".hk-ok").textContent(), en["hk.trustDanger"]);
    await hk.locator('button[value="cancel"]').click();

    const offline = page.locator(".view:not([hidden]) .offline-reason");
    await offline.waitFor();
    assert.equal(await offline.textContent(), tr("tab.offline", { name: "moved", reason: en["err.hkCancel"] }));
    assert.deepEqual(await tabNames(page), ["moved"]);
    assert.equal(await page.locator("#connDialog").evaluate((d) => d.open), false, "a tab is there, so no manager");
    // The tab is kept in the saved tabs as it was.
    await page.waitForTimeout(600);
    assert.deepEqual(await readJson(path.join(env.configDir, "tabs.json")), saved);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await sshd.restart({ hostKey: "a" });
  }
});
