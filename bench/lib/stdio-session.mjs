// Drives orlith-commander --stdio for benchmarks: connect to the bench sshd (trusting
// its key on first sight), then run the calls given as JSON on the command line and
// print the milliseconds they took. Usage:
//   node stdio-session.mjs BIN PORT KEY '[["RemoteList", ["$CONN", "/home/octest/x"]], ...]'
import { msSince, startBridge } from "./bridge.mjs";

const [bin, port, key, callsJson] = process.argv.slice(2);
const bridge = startBridge(bin);
const connID = await bridge.connect(port, key);
const started = process.hrtime.bigint();
for (const [method, args] of JSON.parse(callsJson)) {
  const out = await bridge.call(method, args.map((a) => (a === "$CONN" ? connID : a)));
  if (out.error) throw new Error(`${method}: ${out.error}`);
  if (process.env.SHOW_RESULT) console.error(JSON.stringify(out.result).slice(0, 200));
}
const ms = msSince(started);
bridge.end();
console.log(ms.toFixed(1));
