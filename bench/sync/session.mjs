// Drives orlith-commander --stdio for the sync benchmark: optionally connects to the
// bench sshd, then runs SyncCompare with the given parameters and, with "apply",
// SyncApply on the plan it returned. Prints the milliseconds of those calls.
// Usage: node session.mjs BIN compare|apply PARAMS_JSON [PORT KEY]
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const [bin, what, paramsJson, port, key] = process.argv.slice(2);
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
async function must(method, args) {
  const out = await call(method, args);
  if (out.error) throw new Error(`${method}: ${out.error}`);
  return out.result;
}

const params = JSON.parse(paramsJson);
if (port) {
  const session = { id: "", name: "bench", host: "127.0.0.1", port: Number(port), user: "octest", keyPath: key };
  let answer = await must("Connect", [session, "", ""]);
  if (answer.needConfirm) answer = await must("Connect", [session, "", answer.fingerprint]);
  if (!answer.connID) throw new Error("connect failed: " + JSON.stringify(answer));
  params.connID = answer.connID;
}
const started = process.hrtime.bigint();
const plan = await must("SyncCompare", [params]);
if (plan.error) throw new Error("SyncCompare: " + plan.error);
if (what === "apply") {
  const done = await must("SyncApply", [params, plan.actions ?? []]);
  if (done.skipped?.length) throw new Error("SyncApply skipped: " + JSON.stringify(done.skipped.slice(0, 3)));
}
const ms = Number(process.hrtime.bigint() - started) / 1e6;
if (process.env.SHOW_RESULT) console.error(`actions: ${(plan.actions ?? []).length}`);
child.stdin.end();
console.log(ms.toFixed(1));
