import { describe, expect, it } from "vitest";
import { translate } from "../i18n";
import { connectStep, isTransientFailure, readConnectResult, RETRY_DELAY_MS, type HostKeyQuestion } from "./connectstep";
import type { Session } from "./model";

const session: Session = {
  id: "s1",
  name: "srv",
  host: "example.org",
  port: 0,
  user: "u",
  remotePath: "",
  keyPath: "",
  savePass: false,
  bookmarks: [],
};

const question = { needConfirm: true, changed: false, fingerprint: "SHA256:abc", host: "example.org", port: 0 };

/** Runs the step against scripted Connect answers and records what happened. */
async function run(answers: unknown[], trust = true) {
  const calls: string[] = [];
  const log: string[] = [];
  const asked: HostKeyQuestion[] = [];
  let result: string;
  try {
    result = await connectStep(
      {
        connect: async (_s, _p, accepted) => {
          calls.push(accepted);
          if (!answers.length) throw new Error("no more answers");
          return answers.shift();
        },
        sleep: async (ms) => void log.push(`sleep ${ms}`),
        retrying: () => log.push("retry"),
        confirmHostKey: async (q) => {
          asked.push(q);
          return trust;
        },
      },
      session,
      "pw",
    );
  } catch (err) {
    result = `fail: ${(err as Error).message}`;
  }
  return { result, calls, log, asked };
}

describe("network failures worth one retry", () => {
  it.each([
    ["Verbindung fehlgeschlagen: Connection refused", true],
    ["dial tcp: connect: No route to host", true],
    ["Timeout connecting to 10.0.0.1", true],
    ["read: connection RESET by peer", true],
    ["Network is unreachable", true],
    ["ssh: handshake failed: EOF", true],
    ["Verbindung fehlgeschlagen: Access denied. Authentication that can continue: publickey", false],
    ["Schlüssel ist passphrase-geschützt — Passphrase ins Passwort-Feld eintragen", false],
    ["known_hosts: parse error", false],
    ["", false],
  ])("%j → %s", (text, transient) => {
    expect(isTransientFailure(text)).toBe(transient);
  });
});

describe("ConnectResult shapes", () => {
  it.each([
    [{ connID: "sabc" }, { kind: "connected", connID: "sabc" }],
    [{ error: "nope" }, { kind: "failed", error: "nope" }],
    [
      { needConfirm: true, changed: true, fingerprint: "SHA256:x", host: "h", port: 2222 },
      { kind: "hostKey", changed: true, fingerprint: "SHA256:x", host: "h", port: 2222 },
    ],
    // The backend leaves out what does not apply; a question may carry nulls.
    [{ needConfirm: true, changed: null, fingerprint: null, host: null, port: null }, { kind: "hostKey", changed: false, fingerprint: "", host: "", port: 0 }],
    [{}, { kind: "failed", error: "" }],
    [null, { kind: "failed", error: "" }],
    [{ connID: "", error: "" }, { kind: "failed", error: "" }],
  ])("%j", (raw, outcome) => {
    expect(readConnectResult(raw)).toEqual(outcome);
  });
});

describe("the connect step", () => {
  it("connects at once without retry or question", async () => {
    expect(await run([{ connID: "s1" }])).toEqual({ result: "s1", calls: [""], log: [], asked: [] });
  });

  it("retries a refused connection once, after the pause, and shows the second refusal", async () => {
    const r = await run([{ error: "Connection refused" }, { error: "Connection refused again" }, { connID: "never" }]);
    expect(r.result).toBe("fail: Connection refused again");
    expect(r.calls).toEqual(["", ""]);
    expect(r.log).toEqual(["retry", `sleep ${RETRY_DELAY_MS}`]);
  });

  it("a retry that succeeds gives the connection", async () => {
    expect((await run([{ error: "Connection reset by peer" }, { connID: "s2" }])).result).toBe("s2");
  });

  it("does not retry a login failure", async () => {
    const r = await run([{ error: "Access denied" }, { connID: "never" }]);
    expect(r.result).toBe("fail: Access denied");
    expect(r.calls).toHaveLength(1);
  });

  it("asks about an unknown key and connects again with its fingerprint when trusted", async () => {
    const r = await run([question, { connID: "s3" }]);
    expect(r.result).toBe("s3");
    expect(r.calls).toEqual(["", "SHA256:abc"]);
    expect(r.asked).toEqual([{ kind: "hostKey", changed: false, fingerprint: "SHA256:abc", host: "example.org", port: 0 }]);
  });

  it("a refused key ends without a second Connect", async () => {
    const r = await run([{ ...question, changed: true }], false);
    expect(r.result).toBe(`fail: ${translate("err.hkCancel")}`);
    expect(r.calls).toEqual([""]);
  });

  it("the question may follow the retry", async () => {
    const r = await run([{ error: "timeout" }, question, { connID: "s4" }]);
    expect(r.result).toBe("s4");
    expect(r.calls).toEqual(["", "", "SHA256:abc"]);
  });

  it.each([
    ["an empty answer", [{}]],
    ["a second question after trusting", [question, question]],
  ])("%s is a failed connection", async (_name, answers) => {
    expect((await run(answers as unknown[])).result).toBe(`fail: ${translate("err.connFail")}`);
  });

  it("an error after trusting is shown as the backend words it", async () => {
    expect((await run([question, { error: "known_hosts: read-only" }])).result).toBe("fail: known_hosts: read-only");
  });
});
