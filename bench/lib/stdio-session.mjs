// Drives orlith-commander --stdio for benchmarks: connect to the bench sshd (trusting
// its key on first sight), then run the calls given as JSON on the command line and
// print the milliseconds they took. Usage:
//   node stdio-session.mjs BIN PORT KEY '[["RemoteList", ["$CONN", "/home/octest/x"]], ...]'
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const [bin, port, key, callsJson] = process.argv.slice(2);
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
function call(method, args) {
  const id = nextId++;
  child.stdin.write(JSON.stringify({ id, method, args }) + "\n");
  return new Promise((resolve) => waiting.set(id, resolve));
}

const session = { id: "", name: "bench", host: "127.0.0.1", port: Number(port), user: "octest", keyPath: key };
let answer = (await call("Connect", [session, "", ""])).result;
if (answer.needConfirm) answer = (await call("Connect", [session, "", answer.fingerprint])).result;
if (!answer.connID) throw new Error("connect failed: " + JSON.stringify(answer));
const started = process.hrtime.bigint();
for (const [method, args] of JSON.parse(callsJson)) {
  const out = await call(method, args.map((a) => (a === "$CONN" ? answer.connID : a)));
  if (out.error) throw new Error(`${method}: ${out.error}`);
  if (process.env.SHOW_RESULT) console.error(JSON.stringify(out.result).slice(0, 200));
}
const ms = Number(process.hrtime.bigint() - started) / 1e6;
child.stdin.end();
console.log(ms.toFixed(1));
