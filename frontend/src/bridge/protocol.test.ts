import { describe, expect, it, vi } from "vitest";
import { BackendError, BridgeClient } from "./protocol";

// A transport that records what the page sends.
function connected() {
  const client = new BridgeClient();
  const sent: any[] = [];
  client.attach({ send: (text) => sent.push(JSON.parse(text)) });
  const answer = (msg: object) => client.receive(JSON.stringify(msg));
  return { client, sent, answer };
}

// Settles a promise into a comparable record without awaiting forever.
async function outcome(p: Promise<unknown>) {
  try {
    return { ok: await p };
  } catch (err) {
    return err instanceof BackendError ? (err.code ? { err: err.message, code: err.code } : { err: err.message }) : { err };
  }
}

describe("calls", () => {
  it("sends one message per call and matches answers by id, in any order", async () => {
    const { client, sent, answer } = connected();
    const a = client.call("LocalList", ["/home/u"]);
    const b = client.call("GetVersion", []);
    expect(sent).toEqual([
      { id: sent[0].id, method: "LocalList", args: ["/home/u"] },
      { id: sent[1].id, method: "GetVersion", args: [] },
    ]);
    expect(sent[0].id).not.toBe(sent[1].id);

    answer({ id: sent[1].id, result: "1.0.0" });
    answer({ id: sent[0].id, result: [{ name: "a" }] });
    expect(await b).toBe("1.0.0");
    expect(await a).toEqual([{ name: "a" }]);
  });

  it.each([
    ["a result", { result: 42 }, { ok: 42 }],
    ["a null result", { result: null }, { ok: null }],
    ["neither result nor error", {}, { ok: undefined }],
    ["an error, as exactly its text", { error: "open /x: Zugriff verweigert" }, { err: "open /x: Zugriff verweigert" }],
    ["an error next to a result, dropping the result", { result: [1], error: "nicht verbunden" }, { err: "nicht verbunden" }],
    ["an empty error text", { error: "" }, { err: "" }],
    ["an error with its code", { error: "Ziel existiert bereits", code: "exists" }, { err: "Ziel existiert bereits", code: "exists" }],
  ])("settles an answer with %s", async (_label, fields, expected) => {
    const { client, sent, answer } = connected();
    const p = client.call("M", []);
    answer({ id: sent[0].id, ...fields });
    expect(await outcome(p)).toEqual(expected);
  });

  it("ignores unknown ids, repeated answers and text that is not a message", async () => {
    const { client, sent, answer } = connected();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const p = client.call("M", []);
    answer({ id: 9999, result: "stray" });
    client.receive("not json {");
    client.receive("[1,2]");
    client.receive("null");
    answer({ id: sent[0].id, result: "first" });
    answer({ id: sent[0].id, error: "second" });
    expect(await outcome(p)).toEqual({ ok: "first" });
    warn.mockRestore();
  });

  it("queues calls made before the transport is up and sends them in order", async () => {
    const client = new BridgeClient();
    let readied = false;
    void client.ready().then(() => (readied = true));
    const p1 = client.call("A", [1]);
    const p2 = client.call("B", [2]);
    await Promise.resolve();
    expect(readied).toBe(false);

    const sent: any[] = [];
    client.attach({ send: (text) => sent.push(JSON.parse(text)) });
    expect(sent.map((m) => m.method)).toEqual(["A", "B"]);
    await client.ready();

    client.receive(JSON.stringify({ id: sent[1].id, result: "b" }));
    client.receive(JSON.stringify({ id: sent[0].id, result: "a" }));
    expect([await p1, await p2]).toEqual(["a", "b"]);
  });

  it("rejects waiting and later calls once the transport closes", async () => {
    const { client, answer, sent } = connected();
    const p = client.call("CopyItems", [{}]);
    client.close("Verbindung zum Programm getrennt");
    answer({ id: sent[0].id, result: "too late" });
    const gone = { err: "Verbindung zum Programm getrennt", code: "disconnected" };
    expect(await outcome(p)).toEqual(gone);
    expect(await outcome(client.call("GetVersion", []))).toEqual(gone);
    expect(sent).toHaveLength(1);
  });

  it("fails ready() and queued calls when the transport closes before it was up", async () => {
    const client = new BridgeClient();
    const p = client.call("A", []);
    client.close("weg");
    expect(await outcome(client.ready())).toEqual({ err: "weg", code: "disconnected" });
    expect(await outcome(p)).toEqual({ err: "weg", code: "disconnected" });
  });
});

describe("events", () => {
  it("passes payload values as separate arguments to every subscriber in order", () => {
    const { client } = connected();
    const seen: unknown[] = [];
    client.on("files:dropped", (...args) => seen.push(["first", ...args]));
    client.on("files:dropped", (...args) => seen.push(["second", ...args]));
    client.on("other", () => seen.push("wrong event"));
    client.receive(JSON.stringify({ event: "files:dropped", args: [10, 20, ["/a", "/b"]] }));
    client.receive(JSON.stringify({ event: "term:exit:s0123456789abcdef" }));
    expect(seen).toEqual([
      ["first", 10, 20, ["/a", "/b"]],
      ["second", 10, 20, ["/a", "/b"]],
    ]);
  });

  it("hands a family of events to a prefix subscriber with the event's name", () => {
    const { client } = connected();
    const seen: unknown[] = [];
    const stop = client.onPrefix("term:", (event, ...args) => seen.push([event, ...args]));
    client.receive(JSON.stringify({ event: "term:data:s1", args: ["aGk="] }));
    client.receive(JSON.stringify({ event: "copy:progress", args: [1] }));
    stop();
    client.receive(JSON.stringify({ event: "term:exit:s1" }));
    expect(seen).toEqual([["term:data:s1", "aGk="]]);
  });

  it("stops delivering after unsubscribe or off, also from inside a callback", () => {
    const { client } = connected();
    const seen: string[] = [];
    const once = () => {
      seen.push("once");
      stop();
    };
    const stop = client.on("e", once);
    const other = () => seen.push("other");
    client.on("e", other);
    const emit = () => client.receive(JSON.stringify({ event: "e", args: [] }));
    emit();
    client.off("e", other);
    emit();
    expect(seen).toEqual(["once", "other"]);
  });

  it("keeps delivering to the other subscribers when one throws", () => {
    const { client } = connected();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: number[] = [];
    client.on("e", () => {
      throw new Error("boom");
    });
    client.on("e", (n) => seen.push(n));
    client.receive(JSON.stringify({ event: "e", args: [1] }));
    expect(seen).toEqual([1]);
    expect(errors).toHaveBeenCalledOnce();
    errors.mockRestore();
  });

  it("delivers progress sent before an answer ahead of the call's result", async () => {
    const { client, sent, answer } = connected();
    const order: string[] = [];
    client.on("copy:progress", (p) => order.push(`progress ${p.done}`));
    const job = client.call("CopyItems", [{}]).then((r) => order.push(r));
    answer({ event: "copy:progress", args: [{ done: 1 }] });
    answer({ event: "copy:progress", args: [{ done: 2 }] });
    answer({ id: sent[0].id, result: "2 kopiert" });
    await job;
    expect(order).toEqual(["progress 1", "progress 2", "2 kopiert"]);
  });
});
