import { describe, expect, it } from "vitest";
import { en } from "../i18n/en";
import { formatBytes, formatEta } from "./format";
import { copyFailure, copySucceeded, copyUndo, modeFor, moveUndoSteps, progressPercent, progressText, readProgress } from "./model";

describe("formatBytes", () => {
  it.each([
    [999, "999 B"],
    [0, "0 B"],
    [1000, "1 KB"],
    [1_500_000, "2 MB"],
    [2_500_000_000, "2.5 GB"],
    // rounding up to a thousand shows the next unit
    [999.7, "1 KB"],
    [999_999, "1 MB"],
    [999_960_000, "1.0 GB"],
    ["12", "0 B"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
    [undefined, "0 B"],
  ])("%s is %j", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe("formatEta", () => {
  it.each([
    [59, "59s"],
    [61, "1m 1s"],
    [3725, "1h 2m"],
    [0, "0s"],
    // rounded before it is split
    [59.6, "1m 0s"],
    [-1, "–"],
    [Number.POSITIVE_INFINITY, "–"],
    [Number.NaN, "–"],
    ["5", "–"],
  ])("%s is %j", (s, text) => {
    expect(formatEta(s)).toBe(text);
  });
});

describe("success of a finished copy", () => {
  it.each([
    ["3 kopiert", true],
    ["2 kopiert, 3 übersprungen", true],
    ["0 Dateien", true],
    ["", false],
    ["   ", false],
    ["abgebrochen — 1 kopiert", false],
    ["1 kopiert, 2 Fehler: keine Berechtigung (permission denied)", false],
    ["ERROR somewhere", false],
    ["Cancelled", false],
  ])("%j → %s", (summary, ok) => {
    expect(copySucceeded(summary)).toBe(ok);
  });
});

describe("progress of a copy", () => {
  const report = (over: Record<string, unknown> = {}) =>
    readProgress({
      done: 2,
      total: 5,
      name: "photos/2024/img.jpg",
      fileBytesDone: 500_000,
      fileBytesTotal: 2_000_000,
      bytesDone: 250_000_000,
      bytesTotal: 1_000_000_000,
      mbps: 41.6,
      eta: 61,
      stalled: false,
      paused: false,
      ...over,
    });
  const eta = (s: string) => `${en["sync.eta"]} ${s}`;

  it("tells files, bytes, rate, time left and the current file", () => {
    expect(progressText(report(), false)).toBe(`Copying… 2/5 · 250 MB / 1.0 GB · 42 MB/s · ${eta("1m 1s")} · img.jpg (500 KB/2 MB)`);
  });

  it.each([
    // a slow line that still moves shows its rate, not a stall
    ["slow", { mbps: 0.4, eta: 3000 }, false, `Copying… 2/5 · 250 MB / 1.0 GB · 419 KB/s · ${eta("50m 0s")} · img.jpg (500 KB/2 MB)`],
    ["stalled", { mbps: 12, stalled: true }, false, `Copying… 2/5 · 250 MB / 1.0 GB · ${en["sync.waiting"]} · img.jpg (500 KB/2 MB)`],
    ["paused", { mbps: 0, stalled: false }, true, `${en["copy.paused"]} · Copying… 2/5 · 250 MB / 1.0 GB · img.jpg (500 KB/2 MB)`],
    ["unknown time left", { eta: -1 }, false, "Copying… 2/5 · 250 MB / 1.0 GB · 42 MB/s · img.jpg (500 KB/2 MB)"],
    ["only empty files", { bytesDone: 0, bytesTotal: 0, fileBytesTotal: 0, mbps: 0, eta: -1, name: "a/empty" }, false, "Copying… 2/5 · empty"],
    ["before the first file", { done: 0, name: "", mbps: 0, eta: -1 }, false, "Copying… 0/5 · 250 MB / 1.0 GB"],
  ])("%s", (_, over, paused, text) => {
    expect(progressText(report(over), paused)).toBe(text);
  });

  it("fills the bar by bytes, else by files, within 0…100", () => {
    expect(progressPercent(report())).toBe(25);
    expect(progressPercent(report({ bytesTotal: 0, bytesDone: 0 }))).toBe(40);
    expect(progressPercent(report({ bytesTotal: 0, total: 0 }))).toBe(0);
    expect(progressPercent(report({ bytesDone: 2_000_000_000 }))).toBe(100);
  });

  it("reads a malformed report as nothing done and an unknown time", () => {
    const p = readProgress({ done: "3", eta: null, stalled: "yes", name: 7 });
    expect(p).toMatchObject({ done: 0, total: 0, eta: -1, stalled: false, name: "" });
    expect(readProgress(null).eta).toBe(-1);
    expect(progressText(p, false)).toBe("Copying… 0/0");
  });
});

describe("mode of a copy", () => {
  it.each([
    ["nothing there", [], { mode: "replace", ask: false }],
    ["a name taken", ["/src/a.txt"], { mode: "replace", ask: true }],
    // unknown target: nothing may be overwritten unasked
    ["target not listed", null, { mode: "merge", ask: false }],
  ])("%s", (_, taken, decision) => {
    expect(modeFor(taken)).toEqual(decision);
  });
});

describe("failure of a copy call", () => {
  const plain = (err: unknown) => `plain:${String(err)}`;

  it("names the target without write access", () => {
    const f = copyFailure(new Error("no-write|/mnt/ro|Read-only file system"), plain);
    expect(f).toEqual({ text: en["sync.noWrite"].replace("{target}", "/mnt/ro"), noWrite: true });
    expect(copyFailure("no-write|/srv/x", plain).text).toContain("(/srv/x)");
  });

  it("passes every other text on", () => {
    expect(copyFailure("Es läuft bereits ein Kopiervorgang", plain)).toEqual({ text: "plain:Es läuft bereits ein Kopiervorgang", noWrite: false });
  });
});

describe("undo of a copy", () => {
  const items = ["/src/a.txt", "/src/dir", "/src/b.txt"];

  it("takes back only what did not exist before and exists now", () => {
    expect(copyUndo(items, "/dst", true, "replace", ["/src/dir"], items, false)).toEqual({
      kind: "steps",
      ops: [
        { k: "trash", path: "/dst/a.txt" },
        { k: "trash", path: "/dst/b.txt" },
      ],
    });
    // b.txt never arrived (stopped); without a second listing every new name counts
    expect(copyUndo(items, "/dst", true, "merge", ["/src/dir"], ["/src/a.txt", "/src/dir"], false)).toMatchObject({ ops: [{ path: "/dst/a.txt" }] });
    expect(copyUndo(items, "/dst", true, "merge", ["/src/dir"], null, false)).toMatchObject({ ops: [{ path: "/dst/a.txt" }, { path: "/dst/b.txt" }] });
    expect(copyUndo(["C:\\src\\a.txt"], "/srv/up/", false, "replace", [], ["C:\\src\\a.txt"], false)).toEqual({
      kind: "steps",
      ops: [{ k: "rmRemote", path: "/srv/up/a.txt" }],
    });
  });

  it.each([
    ["replace of taken names only is blocked", "replace", items, items, false, { kind: "blocked", count: 3 }],
    ["replace that replaced one and made nothing new", "replace", ["/src/dir"], ["/src/dir"], false, { kind: "blocked", count: 3 }],
    ["merge that added nothing", "merge", items, items, false, { kind: "none" }],
    ["stopped before anything arrived", "replace", [], [], false, { kind: "none" }],
    ["failed call", "replace", [], null, true, { kind: "none" }],
    ["target not listed before", "merge", null, items, false, { kind: "none" }],
  ] as const)("%s", (_, mode, before, after, failed, undo) => {
    expect(copyUndo(items, "/dst", true, mode, before, after, failed)).toEqual(undo);
  });
});

describe("undo of a move", () => {
  it("moves back only what could move; a name taken in the folder stays out", () => {
    expect(moveUndoSteps(["/p/a", "/p/b"], "/p/box", ["/p/b"])).toEqual([{ k: "move", from: "/p/box/a", to: "/p/a" }]);
    expect(moveUndoSteps(["/p/a", "/p/b"], "/p/box", null)).toHaveLength(2);
  });
});
