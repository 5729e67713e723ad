// The Markdown editor is where outside content becomes HTML in our page: a
// hostile document runs no script, keeps no dangerous element or attribute, sends
// no request to another host, shows placeholders for remote images (per
// document), and its links go through OpenURL instead of navigating.

import assert from "node:assert/strict";
import { test } from "node:test";
import { appWithLocalTab, goTo, pane, poll, startEnv, useBrowser } from "./harness.mjs";

const ctx = useBrowser();

const HOSTILE = `# Notes

<script>window.__pwned = "script"</script>
<img src="x" onerror="window.__pwned = 'onerror'">
<iframe src="https://frames.example.com/"></iframe>
<object data="https://objects.example.com/x"></object>
<form action="https://forms.example.com/"><button>go</button><textarea></textarea></form>
<style>body { display: none }</style>
<link rel="stylesheet" href="https://styles.example.com/a.css">
<meta http-equiv="refresh" content="0; url=https://meta.example.com/">
<base href="https://base.example.com/">

<p style="color: red" id="styled">styled</p>

[plain js](javascript:window.__pwned='link')
<a href="javascript:window.__pwned='raw'">raw js</a>
[web](https://docs.example.com/page)
[jump](#set-up)

![tracker](https://images.example.com/pixel.png)

${"filler line\n\n".repeat(80)}
## Set up

The end.
`;

const OTHER = "# Other\n\n![logo](https://logo.example.com/l.png)\n";

test("a hostile document is defused, stays local and links leave through OpenURL", async () => {
  const env = await startEnv(ctx, { notes: { "notes.md": "# placeholder\n", "other.md": "# placeholder\n" } });
  const opened = [];
  const { page, errors } = await appWithLocalTab(ctx.browser, env.backend(), {
    route: (ws) => {
      const server = ws.connectToServer();
      ws.onMessage((text) => {
        const msg = JSON.parse(text);
        // The browser is the system's: record the address, answer as the backend would.
        if (msg.method === "OpenURL") {
          opened.push(msg.args[0]);
          ws.send(JSON.stringify({ id: msg.id, result: null }));
          return;
        }
        server.send(text);
      });
    },
  });
  const outside = [];
  page.on("request", (req) => {
    const { hostname, protocol } = new URL(req.url());
    if (!["data:", "blob:"].includes(protocol) && !["127.0.0.1", "localhost"].includes(hostname)) outside.push(req.url());
  });

  const folder = `${env.home.home}/notes`;
  await goTo(page, "local", folder);
  const open = async (name) => {
    await pane(page, "local").locator(`.row[data-name="${name}"]`).dblclick();
    const view = page.locator(`.md-view[data-path="${folder}/${name}"]`);
    await view.waitFor();
    await view.locator(".md-source").waitFor();
    return view;
  };

  const loaded = (view) => poll(async () => (await view.locator(".md-source").inputValue()).includes("placeholder"), "the file to load");
  const notes = await open("notes.md");
  await loaded(notes);
  await notes.locator(".md-source").fill(HOSTILE);
  const preview = notes.locator(".md-preview");
  await preview.locator("#set-up").waitFor();

  // Nothing of the attack survived the sanitiser, and nothing ran.
  const found = await preview.evaluate((el) => ({
    forbidden: [...el.querySelectorAll("script,iframe,object,embed,form,button,textarea,select,style,link,meta,base")].map((e) => e.tagName),
    styled: [...el.querySelectorAll("[style]")].length,
    handlers: [...el.querySelectorAll("*")].flatMap((e) => [...e.attributes].filter((a) => a.name.startsWith("on")).map((a) => a.name)),
    jsLinks: [...el.querySelectorAll("a")].filter((a) => /^\s*javascript:/i.test(a.getAttribute("href") ?? "")).length,
    imgSrcs: [...el.querySelectorAll("img")].map((i) => i.getAttribute("src")),
    blocked: [...el.querySelectorAll("img.remote-blocked")].map((i) => i.dataset.remoteSrc),
  }));
  assert.deepEqual(found.forbidden, []);
  assert.equal(found.styled, 0);
  assert.deepEqual(found.handlers, []);
  assert.equal(found.jsLinks, 0);
  assert.deepEqual(found.imgSrcs, [null, null], "no picture of the document has an address to load");
  assert.deepEqual(found.blocked, ["https://images.example.com/pixel.png"]);

  for (const name of ["plain js", "raw js"]) await preview.getByText(name).click();
  await preview.getByText("web").click();
  const before = await preview.evaluate((el) => el.scrollTop);
  await preview.getByText("jump").click();
  await poll(async () => (await preview.evaluate((el) => el.scrollTop)) > before, "the preview to scroll to #set-up");
  assert.deepEqual(opened, ["https://docs.example.com/page"]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.match(page.url(), /^http:\/\/127\.0\.0\.1:\d+\//, "the page never navigated");

  // Remote images are let in per document: the other document keeps its placeholder.
  await page.locator(".tab").first().click();
  const other = await open("other.md");
  await loaded(other);
  await other.locator(".md-source").fill(OTHER);
  await other.locator("img.remote-blocked").waitFor();
  assert.equal(await other.locator(".md-remote").isVisible(), true);
  await page.locator(".tab", { hasText: "notes.md" }).click();
  const load = notes.locator(".md-remote");
  assert.equal(await load.isVisible(), true);
  await load.click();
  await poll(async () => !(await load.isVisible()), "the load action to be taken");
  await page.locator(".tab", { hasText: "other.md" }).click();
  assert.equal(await other.locator(".md-remote").isVisible(), true);
  assert.equal(await other.locator("img.remote-blocked").count(), 1);

  // Opening the same file again selects its tab.
  await page.locator(".tab").first().click();
  await open("notes.md");
  assert.equal(await page.locator(".tab", { hasText: "notes.md" }).count(), 1);

  assert.deepEqual(outside, [], "no request left for another host");
  assert.deepEqual(errors.filter((e) => !/Content Security Policy|ERR_BLOCKED|Failed to load resource/.test(e)), []);
});
