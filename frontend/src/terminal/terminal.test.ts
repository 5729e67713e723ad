import { describe, expect, it } from "vitest";
import { luminance, terminalColours } from "./palette";
import { EarlyOutput } from "./early";
import { InputQueue } from "./inputqueue";
import { AckQueue } from "./ackqueue";
import { clampHeight, parseHeight } from "./panelsize";
import { findInLines } from "./find";
import { cdInput, dropInput, posixQuote } from "./shellquote";
import { afterClose, stepTerm, stripLabel } from "./strip";

// The page's build knows no Node modules; the test runs under Node.
const CHILD_PROCESS = "node:child_process";
const { execFileSync } = (await import(/* @vite-ignore */ CHILD_PROCESS)) as {
  execFileSync(file: string, args: string[], options: { encoding: "utf8" }): string;
};

/** What a real POSIX shell makes of the typed words, one argument after the other. */
function shellWords(typed: string): string[] {
  const out = execFileSync("/bin/sh", ["-c", `for a in ${typed}; do printf '%s\\0' "$a"; done`], { encoding: "utf8" });
  return out.split("\0").slice(0, -1);
}

describe("typed paths", () => {
  const names = [
    "/plain/folder",
    "/with space/and\ttab",
    "/a'b $(touch pwned)",
    "/back`tick`/$HOME/\"dq\"/\\slash",
    "/ends with quote'",
    "/line\nbreak",
    "/-dash/*glob?/~",
  ];

  it("reach a real shell unchanged, whatever they contain", () => {
    expect(shellWords(dropInput("posix", names).trimEnd())).toEqual(names);
  });

  it("quote each single quote as '\\''", () => {
    expect(posixQuote("a'b")).toBe(`'a'\\''b'`);
    expect(posixQuote("")).toBe("''");
  });

  it("make a cd line and a drop with one trailing space", () => {
    expect(cdInput("posix", "/x y")).toBe("cd '/x y'\r");
    expect(dropInput("posix", ["/a", "/b c"])).toBe("'/a' '/b c' ");
  });
});

describe("terminal colours", () => {
  it.each([
    ["#ffffff", 1],
    ["#000", 0],
    ["#808080", 128 / 255],
    ["white", 0.15],
    ["#12345", 0.15],
    ["", 0.15],
  ])("luminance of %j", (colour, expected) => {
    expect(luminance(colour)).toBeCloseTo(expected, 5);
  });

  it("follow a light or a dark background", () => {
    const light = terminalColours({ bg: "#fafafa", fg: "#222", accent: "", sel: "" });
    expect(light).toMatchObject({ red: "#c01c28", brightWhite: "#000000", cursor: "#222", cursorAccent: "#fafafa" });
    expect(light.selectionBackground).toBe("rgba(0,0,0,.15)");
    const dark = terminalColours({ bg: " #1b1d23 ", fg: "#ddd", accent: "#4a9eff", sel: "#334" });
    expect(dark).toMatchObject({ background: "#1b1d23", red: "#ff6d6b", cursor: "#4a9eff", selectionBackground: "#334" });
  });

  it("fall back when the theme has no variables", () => {
    expect(terminalColours({ bg: "", fg: "", accent: "", sel: "" })).toMatchObject({
      background: "#1e1e1e",
      foreground: "#e6e6e6",
      cursor: "#e6e6e6",
      selectionBackground: "rgba(255,255,255,.25)",
      black: "#2e3436",
    });
  });
});

describe("output that overtakes the terminal's id", () => {
  function setup() {
    let emit: (event: string, ...args: unknown[]) => void = () => {};
    let clock = 0;
    const dropped: [string, number][] = [];
    const early = new EarlyOutput(() => clock, (id, bytes) => dropped.push([id, bytes]));
    const known = new Map<string, unknown[]>();
    early.listen(
      (_prefix, cb) => (emit = cb),
      {
        data: (id, payload) => (known.has(id) ? (known.get(id)!.push(payload), true) : false),
        exit: (id) => known.has(id),
      },
    );
    return { early, known, dropped, emit: (e: string, ...a: unknown[]) => emit(e, ...a), tick: (ms: number) => (clock += ms) };
  }

  it("is kept for the terminal once it is known, with an early exit", () => {
    const { early, known, emit } = setup();
    emit("term:data:s1", "cHJvbXB0");
    emit("term:data:s1", "JCA=");
    emit("term:exit:s1");
    known.set("s2", []);
    emit("term:data:s2", "eA==");
    expect(early.take("s1")).toEqual({ chunks: ["cHJvbXB0", "JCA="], exited: true });
    expect(early.take("s1")).toEqual({ chunks: [], exited: false });
    expect(known.get("s2")).toEqual(["eA=="]);
  });

  it("of ids nobody claims is dropped after a while and within bounds", () => {
    const { early, emit, tick } = setup();
    emit("term:data:old", "YQ==");
    tick(20_000);
    for (let i = 0; i < 20; i++) emit(`term:data:x${i}`, "YQ==");
    expect(early.take("old").chunks).toEqual([]);
    expect(early.take("x0").chunks).toEqual([]);
    expect(early.take("x19").chunks).toEqual(["YQ=="]);
  });

  it("beyond its bound is told as dropped, so the backend's window does not stay full", () => {
    const { early, emit, dropped } = setup();
    const chunk = "QUFB".repeat(65536); // 256 KiB of Base64 for 192 KiB of output
    for (let i = 0; i < 5; i++) emit("term:data:s1", chunk);
    emit("term:data:s1", "YWI=");
    expect(early.take("s1").chunks).toHaveLength(4);
    expect(dropped).toEqual([["s1", 196608], ["s1", 2]]);
  });
});

describe("acknowledgements of drawn output", () => {
  it("leave one call at a time, adding up what was drawn meanwhile", async () => {
    const sent: number[] = [];
    const pending: (() => void)[] = [];
    const acks = new AckQueue(async (bytes) => {
      sent.push(bytes);
      await new Promise<void>((resolve) => pending.push(resolve));
    });
    acks.add(100);
    acks.add(0);
    acks.add(20);
    acks.add(30);
    expect(sent).toEqual([100]);
    pending.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([100, 50]);
    pending.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    acks.add(7);
    expect(sent).toEqual([100, 50, 7]);
  });
});

describe("keystrokes", () => {
  it("leave one call at a time, in order, typed-ahead input joined", async () => {
    const sent: string[] = [];
    const pending: (() => void)[] = [];
    const queue = new InputQueue(async (bytes) => {
      sent.push(new TextDecoder().decode(bytes));
      await new Promise<void>((resolve) => pending.push(resolve));
    });
    const key = (s: string) => queue.push(new TextEncoder().encode(s));
    key("l");
    key("s");
    key(" -l");
    expect(sent).toEqual(["l"]);
    pending.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual(["l", "s -l"]);
    key("\r");
    pending.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual(["l", "s -l", "\r"]);
  });
});

describe("panel height", () => {
  it("stays within the window and is read back only when sensible", () => {
    expect([clampHeight(40, 1000), clampHeight(420.4, 1000), clampHeight(5000, 1000)]).toEqual([150, 420, 850]);
    expect(clampHeight(300, 120)).toBe(150);
    expect([parseHeight("320"), parseHeight(null), parseHeight("abc"), parseHeight("20")]).toEqual([320, null, null, null]);
  });
});

describe("search in the scroll-back", () => {
  const lines = ["make all", "error: one", "ok", "Error: two and error: three", "done"];
  const at = (r: number) => lines[r];
  it("finds upwards from the newest line, wrapping, ignoring case", () => {
    const seen: string[] = [];
    let hit = null;
    for (let i = 0; i < 5; i++) {
      hit = findInLines(at, lines.length, "error", hit, true);
      seen.push(hit ? `${hit.row}:${hit.col}` : "none");
    }
    expect(seen).toEqual(["3:15", "3:0", "1:0", "3:15", "3:0"]);
  });
  it("finds downwards and tells when nothing matches", () => {
    expect(findInLines(at, lines.length, "ERROR", null, false)).toEqual({ row: 1, col: 0 });
    expect(findInLines(at, lines.length, "ERROR", { row: 1, col: 0 }, false)).toEqual({ row: 3, col: 0 });
    expect(findInLines(at, lines.length, "missing", null, true)).toBeNull();
    expect(findInLines(at, lines.length, "", null, true)).toBeNull();
  });
});

describe("the strip of a tab's terminals", () => {
  const ids = ["a", "b", "c"];

  it.each([
    ["the next", "b", 1, "c"],
    ["past the end wraps", "c", 1, "a"],
    ["before the first wraps", "a", -1, "c"],
    ["an unknown one counts from the first", "x", 1, "b"],
  ])("steps to %s", (_name, shown, delta, want) => {
    expect(stepTerm(ids, shown, delta)).toBe(want);
  });

  it.each([
    ["another than the shown one keeps the shown one", "a", "b", "b"],
    ["the shown one shows its right neighbour", "b", "b", "c"],
    ["the shown last one shows its left neighbour", "c", "c", "b"],
    ["the first shown shows the new first", "a", "a", "b"],
  ])("closing %s", (_name, closed, shown, want) => {
    expect(afterClose(ids, closed, shown)).toBe(want);
  });

  it("has nothing to show once the last one is closed", () => {
    expect(afterClose(["a"], "a", "a")).toBe("");
    expect(stepTerm([], "a", 1)).toBe("");
  });

  it.each([
    ["/home/u/src/", "src"],
    ["/home/u/src", "src"],
    ["/", "/"],
    ["C:\\Users\\u", "u"],
    ["host.example", "host.example"],
  ])("names %j as %j", (title, want) => {
    expect(stripLabel(title)).toBe(want);
  });
});
