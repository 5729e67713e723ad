// Drives orlith-commander --stdio for the sync benchmark: optionally connects to the
// bench sshd, then runs SyncCompare with the given parameters and, with "apply",
// SyncApply on the plan it returned. Prints the milliseconds of those calls.
// Usage: node session.mjs BIN compare|apply PARAMS_JSON [PORT KEY]
import { msSince, startBridge } from "../lib/bridge.mjs";

const [bin, what, paramsJson, port, key] = process.argv.slice(2);
const { must, connect, end } = startBridge(bin);
const params = JSON.parse(paramsJson);
if (port) params.connID = await connect(port, key);
const started = process.hrtime.bigint();
const plan = await must("SyncCompare", [params]);
if (plan.error) throw new Error("SyncCompare: " + plan.error);
if (what === "apply") {
  const done = await must("SyncApply", [params, plan.actions ?? []]);
  if (done.skipped?.length) throw new Error("SyncApply skipped: " + JSON.stringify(done.skipped.slice(0, 3)));
}
const ms = msSince(started);
if (process.env.SHOW_RESULT) console.error(`actions: ${(plan.actions ?? []).length}`);
end();
console.log(ms.toFixed(1));
