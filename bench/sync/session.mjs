// Drives orlith-commander --stdio for the sync benchmark: optionally connects to the
// bench sshd, then runs SyncCompare with the given parameters and, with "apply",
// SyncApply on the plan it returned; "trust" only connects (the host key is then
// known, as it is for ssh with its checks off). Prints the milliseconds from the
// program's start to its exit: the whole session, as the peer's wall time is, but
// not the start of this script's own interpreter.
// Usage: node session.mjs BIN compare|apply|trust PARAMS_JSON [PORT KEY]
import { msSince, startBridge } from "../lib/bridge.mjs";

const [bin, what, paramsJson, port, key] = process.argv.slice(2);
const started = process.hrtime.bigint();
const { must, connect, end } = startBridge(bin);
const params = JSON.parse(paramsJson);
if (port) params.connID = await connect(port, key);
if (what !== "trust") {
  const plan = await must("SyncCompare", [params]);
  if (plan.error) throw new Error("SyncCompare: " + plan.error);
  if (what === "apply") {
    const done = await must("SyncApply", [params, plan.actions ?? []]);
    if (done.skipped?.length) throw new Error("SyncApply skipped: " + JSON.stringify(done.skipped.slice(0, 3)));
  }
  if (process.env.SHOW_RESULT) console.error(`actions: ${(plan.actions ?? []).length}`);
}
await end();
console.log(msSince(started).toFixed(1));
