// The Markdown editor is where outside content becomes HTML in our page: a
// hostile document runs no script, keeps no dangerous element or attribute, sends
// no request to another host, shows placeholders for remote images (per
// document), stays inside its preview (none of its ids stands for one of the
// page's elements), and its links go through OpenURL instead of navigating. Saving
// never marks text typed meanwhile as saved.

import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import { test } from "node:test";
import { answerConfirm, appWithLocalTab, goTo, pane, poll, startEnv, tabNames, useBrowser } from "./harness.mjs";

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

## Viewer

<dialog id="confirmDialog" open>trap</dialog>
<p id="logMsg" class="status">swallow</p>
<div id="ctxMenu" class="menu">steal</div>
<a name="viewerBody">named</a>
<video poster="https://posters.example.com/p.png" src="https://video.example.com/v.mp4"></video>
<picture><source srcset="https://srcset.example.com/a.png"><img srcset="https://srcset.example.com/b.png 2x"></picture>
<table background="https://background.example.com/b.png"><tr><td>cell</td></tr></table>
<svg><image href="https://svg.example.com/i.png" /><use xlink:href="https://svg.example.com/u.svg#x" /></svg>
<input type="image" src="https://input.example.com/i.png">
<label for="confirmDialog">label</label>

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
  await preview.locator("#user-content-set-up").waitFor();

  // Nothing of the attack survived the sanitiser, and nothing ran.
  const found = await preview.evaluate((el) => ({
    forbidden: [...el.querySelectorAll("script,iframe,object,embed,form,button,textarea,select,style,link,meta,base")].map((e) => e.tagName),
    styled: [...el.querySelectorAll("[style]")].length,
    handlers: [...el.querySelectorAll("*")].flatMap((e) => [...e.attributes].filter((a) => a.name.startsWith("on")).map((a) => a.name)),
    jsLinks: [...el.querySelectorAll("a")].filter((a) => /^\s*javascript:/i.test(a.getAttribute("href") ?? "")).length,
    imgSrcs: [...el.querySelectorAll("img")].map((i) => i.getAttribute("src")),
    blocked: [...el.querySelectorAll("img.remote-blocked")].map((i) => i.dataset.remoteSrc),
    loading: [...el.querySelectorAll("*")].flatMap((e) =>
      [...e.attributes]
        .filter((a) => ["src", "srcset", "poster", "background", "href", "xlink:href", "for"].includes(a.name))
        .filter((a) => !(e.tagName === "A" && a.name === "href"))
        .map((a) => `${e.tagName.toLowerCase()} ${a.name}`),
    ),
    ownIds: [...el.querySelectorAll("[id], [name]")].map((e) => e.id || e.getAttribute("name")).filter((id) => !id.startsWith("user-content-")),
    classes: [...el.querySelectorAll("[class]")].map((e) => e.className).filter((c) => c !== "remote-blocked"),
    inputs: el.querySelectorAll("input").length,
    // The page's own elements are still the page's.
    pageOwn: ["viewer", "confirmDialog", "logMsg", "ctxMenu", "viewerBody"].filter((id) => el.contains(document.getElementById(id))),
    dialogs: el.querySelectorAll("dialog").length,
  }));
  assert.deepEqual(found.forbidden, []);
  assert.equal(found.styled, 0);
  assert.deepEqual(found.handlers, []);
  assert.equal(found.jsLinks, 0);
  assert.deepEqual(found.imgSrcs, [null, null, null], "no picture of the document has an address to load");
  assert.deepEqual(found.blocked, ["https://images.example.com/pixel.png"]);
  assert.deepEqual(found.loading, [], "no address of the document is left for media to load");
  assert.deepEqual(found.ownIds, []);
  assert.deepEqual(found.classes, []);
  assert.equal(found.inputs, 0);
  assert.deepEqual(found.pageOwn, []);
  assert.equal(found.dialogs, 0);
  assert.equal(await page.locator("#viewer").isVisible(), false, "the document's heading Viewer did not take the viewer's place");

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

test("saving asks only when the file changed on disk, and text typed meanwhile stays unsaved", async () => {
  const env = await startEnv(ctx, { notes: { "draft.md": "# start\n" } });
  let hold = null; // while set, SaveDiffSide answers wait for it
  const { page } = await appWithLocalTab(ctx.browser, env.backend(), {
    route: (ws) => {
      const server = ws.connectToServer();
      const waiting = new Map();
      server.onMessage((text) => {
        const msg = JSON.parse(text);
        const release = waiting.get(msg.id);
        if (release) release.then(() => ws.send(text));
        else ws.send(text);
      });
      ws.onMessage((text) => {
        const msg = JSON.parse(text);
        if (msg.method === "SaveDiffSide" && hold) waiting.set(msg.id, hold.promise);
        server.send(text);
      });
    },
  });
  const folder = `${env.home.home}/notes`;
  const file = `${folder}/draft.md`;
  await goTo(page, "local", folder);
  await pane(page, "local").locator('.row[data-name="draft.md"]').dblclick();
  const view = page.locator(`.md-view[data-path="${file}"]`);
  const source = view.locator(".md-source");
  await poll(async () => (await source.inputValue()).includes("start"), "the file to load");
  const dirty = async () => (await tabNames(page)).some((n) => n.includes("●"));

  // The editor's own file: Ctrl+S writes without a question.
  await source.fill("# first");
  await source.press("Control+s");
  await poll(async () => (await readFile(file, "utf8")) === "# first\n", "the first save");
  await poll(async () => !(await dirty()), "the tab to be clean");
  assert.equal(await page.locator("#confirmDialog[open]").count(), 0);

  // Typing while the save is on its way: written is what was there at Ctrl+S, the tab stays dirty.
  let release;
  hold = { promise: new Promise((r) => (release = r)) };
  await source.fill("# second");
  await source.press("Control+s");
  await source.press("End");
  await source.type(" more");
  hold = null;
  release();
  await poll(async () => (await readFile(file, "utf8")) === "# second\n", "the second save");
  await page.waitForTimeout(200);
  assert.equal(await dirty(), true, "the text typed during the save is not saved");

  // Changed on disk since: the question speaks of the editor, and Yes overwrites.
  await writeFile(file, "# from elsewhere\n");
  await page.waitForTimeout(1100);
  await writeFile(file, "# from elsewhere, later\n");
  await source.press("Control+s");
  const dialog = page.locator("#confirmDialog[open]");
  await dialog.waitFor();
  assert.match(await dialog.locator(".msg").textContent(), /changed on disk after the editor loaded it/);
  await answerConfirm(page, null, "ok");
  await poll(async () => (await readFile(file, "utf8")).includes("more"), "the overwrite");
  await poll(async () => !(await dirty()), "the tab to be clean");
});
