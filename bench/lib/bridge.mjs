// One orlith-commander --stdio process for the benchmark drivers: calls by method
// name, a connection to the bench sshd, and a hook that sees every line before it
// is parsed (event streams that are counted rather than read).
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

/**
 * Starts `bin --stdio`. `rawLine(line)` may take a line first: returning true
 * means it was handled and is not parsed as JSON.
 */
export function startBridge(bin, rawLine = () => false) {
  const child = spawn(bin, ["--stdio"], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout, crlfDelay: Infinity });
  const waiting = new Map();
  let nextId = 1;
  lines.on("line", (line) => {
    if (rawLine(line)) return;
    const msg = JSON.parse(line);
    if (msg.id !== undefined && waiting.has(msg.id)) {
      waiting.get(msg.id)(msg);
      waiting.delete(msg.id);
    }
  });
  /** The whole answer ({result} or {error}). */
  function call(method, args) {
    const id = nextId++;
    child.stdin.write(JSON.stringify({ id, method, args }) + "\n");
    return new Promise((resolve) => waiting.set(id, resolve));
  }
  /** The result; an error answer throws. */
  async function must(method, args) {
    const out = await call(method, args);
    if (out.error) throw new Error(`${method}: ${out.error}`);
    return out.result;
  }
  /** Connects to the bench sshd as its test user with `key`, trusting its host key; the connection id. */
  async function connect(port, key) {
    const session = { id: "", name: "bench", host: "127.0.0.1", port: Number(port), user: "octest", keyPath: key };
    let answer = await must("Connect", [session, "", ""]);
    if (answer.needConfirm) answer = await must("Connect", [session, "", answer.fingerprint]);
    if (!answer.connID) throw new Error("connect failed: " + JSON.stringify(answer));
    return answer.connID;
  }
  const exited = new Promise((resolve) => child.on("exit", resolve));
  /** Ends the session; resolves once the program has exited. */
  const end = () => {
    child.stdin.end();
    return exited;
  };
  return { call, must, connect, end };
}

/** Milliseconds since `started` (a process.hrtime.bigint()). */
export const msSince = (started) => Number(process.hrtime.bigint() - started) / 1e6;
