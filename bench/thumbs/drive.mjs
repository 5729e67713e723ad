// Drives orlith-commander --stdio for the thumbnail benchmark: lists the folder
// (not timed), then asks for the thumbnails of every file in batches of 24 as the
// page does, and prints the milliseconds that took; with PREVIEW=name it prints
// the time of one PreviewFile of that file instead.
//   node drive.mjs BIN FOLDER
import { msSince, startBridge } from "../lib/bridge.mjs";

const [bin, folder] = process.argv.slice(2);
const { must: call, end } = startBridge(bin);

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
const ms = msSince(started);
end();
console.log(ms.toFixed(1));
