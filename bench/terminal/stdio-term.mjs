// Drives orlith-commander --stdio for the terminal benchmark: opens a local
// shell, has it print SIZE_MIB MiB (Base64 of zeros, as `base64` wraps it) and
// reads the "term:data" events until the end marker, counting the decoded
// bytes and acknowledging them as a page does; then measures the echo of single keystrokes. Prints one JSON line.
//   node stdio-term.mjs BIN SIZE_MIB KEYSTROKES
import { startBridge } from "../lib/bridge.mjs";

const [bin, sizeMiB, strokes] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4])];
let termId = "";
let onData = () => {};
const DATA = '{"event":"term:data:';

const { must: call, end } = startBridge(bin, (line) => {
  if (!line.startsWith(DATA)) return false;
  // The payload only: the bytes are counted, not parsed as text.
  const start = line.indexOf('"args":["') + 9;
  const bytes = Buffer.from(line.slice(start, line.length - 3), "base64");
  ack(bytes.length);
  onData(bytes);
  return true;
});

// The backend holds a terminal's output back while too much of it is not
// acknowledged; a page acknowledges what it has drawn, this reader what it has read.
let owed = 0;
let acking = false;
function ack(n) {
  owed += n;
  if (acking || !termId) return;
  acking = true;
  (async () => {
    while (owed > 0) {
      const bytes = owed;
      owed = 0;
      await call("TermAck", [termId, bytes]).catch(() => {});
    }
    acking = false;
  })();
}
const type = (text) => call("TermInput", [termId, Buffer.from(text).toString("base64")]);

/** Resolves when the output so far (its tail) contains `marker`; counts bytes meanwhile. */
function until(marker) {
  let tail = "";
  let bytes = 0;
  return new Promise((resolve) => {
    onData = (buf) => {
      bytes += buf.length;
      tail = (tail + buf.toString("latin1")).slice(-256);
      if (tail.includes(marker)) {
        onData = () => {};
        resolve(bytes);
      }
    };
  });
}

termId = await call("OpenLocalTerminal", ["/tmp"]);
const ready = until("ready-2");
await type("echo ready-$((1+1))\r");
await ready;

// Throughput: `stty -echo` keeps the typed line out of the count.
await type("stty -echo\r");
await new Promise((r) => setTimeout(r, 200));
const done = until("end-42");
const t0 = process.hrtime.bigint();
await type(`head -c ${sizeMiB * 1048576} /dev/zero | base64; echo end-$((40+2))\r`);
const bytes = await done;
const seconds = Number(process.hrtime.bigint() - t0) / 1e9;

// Echo latency: one key, its echo as the next event.
await type("stty echo\r");
await new Promise((r) => setTimeout(r, 200));
const samples = [];
for (let i = 0; i < strokes; i++) {
  const echoed = new Promise((resolve) => (onData = () => resolve()));
  const s0 = process.hrtime.bigint();
  await Promise.all([type(i % 2 ? "\x7f" : "x"), echoed]);
  samples.push(Number(process.hrtime.bigint() - s0) / 1e6);
}
onData = () => {};
samples.sort((a, b) => a - b);
await call("CloseTerminal", [termId]);
end();
console.log(JSON.stringify({ bytes, seconds, echoMedianMs: samples[Math.floor(samples.length / 2)] ?? 0 }));
