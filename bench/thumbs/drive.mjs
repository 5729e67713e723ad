// Drives orlith-commander --stdio for the thumbnail benchmark: lists the folder
// (not timed), then asks for the thumbnails of every file in batches of 24 as the
// page does, and prints the milliseconds that took; with PREVIEW=name it prints
// the time of one PreviewFile of that file instead.
//   node drive.mjs BIN FOLDER
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const [bin, folder] = process.argv.slice(2);
const child = spawn(bin, ["--stdio"], { stdio: ["pipe", "pipe", "inherit"] });
const lines = createInterface({ input: child.stdout });
const waiting = new Map();
let nextId = 1;
lines.on("line", (line) => {
  const msg = JSON.parse(line);
  if (msg.id !== undefined && waiting.has(msg.id)) {
    waiting.get(msg.id)(msg);
    waiting.delete(msg.id);
  }
});
async function call(method, args) {
  const id = nextId++;
  child.stdin.write(JSON.stringify({ id, method, args }) + "\n");
  const out = await new Promise((resolve) => waiting.set(id, resolve));
  if (out.error) throw new Error(`${method}: ${out.error}`);
  return out.result;
}

const rows = (await call("LocalList", [folder])).filter((r) => !r.isDir);
const started = process.hrtime.bigint();
if (process.env.PREVIEW) {
  const row = rows.find((r) => r.name === process.env.PREVIEW);
  const r = await call("PreviewFile", ["", true, row]);
  if (r.kind !== "image") throw new Error("no preview: " + JSON.stringify(r).slice(0, 200));
} else {
  let made = 0;
  for (let i = 0; i < rows.length; i += 24) {
    const out = await call("ThumbsBatch", ["", folder, true, true, rows.slice(i, i + 24)]);
    made += out.filter((t) => t.dataURL).length;
  }
  if (made !== rows.length) throw new Error(`${made} of ${rows.length} thumbnails`);
}
const ms = Number(process.hrtime.bigint() - started) / 1e6;
child.stdin.end();
console.log(ms.toFixed(1));
