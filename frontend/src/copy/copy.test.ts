import { describe, expect, it } from "vitest";
import { en } from "../i18n/en";
import { formatBytes, formatEta } from "./format";
import type { FileEntry } from "../bridge/api.gen";
import { clashesOf, clashList } from "./conflicts";
import {
  copyFailure,
  copySucceeded,
  copyUndo,
  fileArrived,
  foldersMayGo,
  modeFor,
  moveCandidates,
  moveUndoSteps,
  progressPercent,
  progressText,
  readProgress,
  treeArrived,
} from "./model";

const entry = (path: string, over: Partial<FileEntry> = {}): FileEntry => ({
  name: path.split("/").pop()!,
  path,
  isDir: false,
  isSymlink: false,
  size: 10,
  mode: "rw-r--r--",
  modeOctal: "0644",
  modTime: "2026-05-01 10:00",
  hidden: false,
  ...over,
});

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

describe("keep-or-replace names", () => {
  it("names the taken items and marks files that are newer in the target", () => {
    const sources = [entry("/s/a.txt"), entry("/s/B.txt", { modTime: "2026-06-01 09:00" }), entry("/s/dir", { isDir: true })];
    const target = [
      entry("/t/a.txt", { modTime: "2026-05-01 10:01" }),
      entry("/t/b.txt", { modTime: "2026-05-30 23:59" }),
      entry("/t/dir", { isDir: true, modTime: "2030-01-01 00:00" }),
    ];
    expect(clashesOf(["/s/a.txt", "/s/B.txt", "/s/dir"], sources, target, true)).toEqual([
      { name: "a.txt", newer: true },
      { name: "B.txt", newer: false },
      // a folder is merged, so its date marks nothing
      { name: "dir", newer: false },
    ]);
    // without the source's row (a drop from the system) nothing is marked
    expect(clashesOf(["/x/a.txt"], [], target, false)).toEqual([{ name: "a.txt", newer: false }]);
  });

  it.each([
    [3, 3, 0],
    [6, 6, 0],
    [7, 5, 2],
    [40, 5, 35],
  ])("%i clashes: %i named, %i more", (n, shown, more) => {
    const list = clashList(Array.from({ length: n }, (_, i) => ({ name: `f${i}`, newer: false })));
    expect([list.shown.length, list.more]).toEqual([shown, more]);
  });
});

describe("move across sides", () => {
  it("removes a file only when a file of its size arrived", () => {
    const src = entry("/s/a.bin", { size: 1000 });
    expect(fileArrived(src, entry("/t/a.bin", { size: 1000 }))).toBe(true);
    expect(fileArrived(src, entry("/t/a.bin", { size: 400 }))).toBe(false);
    expect(fileArrived(src, undefined)).toBe(false);
    expect(fileArrived(src, entry("/t/a.bin", { isDir: true, size: 1000 }))).toBe(false);
  });

  it("removes a folder only when both trees were counted to the end and agree", () => {
    const tree = { size: 500, files: 3, dirs: 1, partial: false };
    expect(treeArrived(tree, { ...tree })).toBe(true);
    expect(treeArrived(tree, { ...tree, files: 2 })).toBe(false);
    expect(treeArrived(tree, { ...tree, size: 499 })).toBe(false);
    expect(treeArrived(tree, { ...tree, partial: true })).toBe(false);
  });

  it.each([
    ["3 kopiert", true],
    ["abgebrochen — 2 kopiert", true],
    ["1 kopiert, 1 Fehler: keine Berechtigung (permission denied)", false],
    ["something else", false],
  ])("after %j folders may be checked: %s", (summary, ok) => {
    expect(foldersMayGo(summary)).toBe(ok);
  });

  it.each([
    // kept because the name existed: never removed
    ["merge", ["/s/b"], ["/s/a", "/s/b"], "1 kopiert, 1 übersprungen", ["/s/a"]],
    // replaced and the job ran through: the replacing copy is there
    ["replace", ["/s/b"], ["/s/a", "/s/b"], "2 kopiert", ["/s/a", "/s/b"]],
    // stopped: the file under b's name may still be the old one
    ["replace", ["/s/b"], ["/s/a", "/s/b"], "abgebrochen — 1 kopiert", ["/s/a"]],
    ["replace", ["/s/b"], ["/s/a", "/s/b"], "1 kopiert, 1 Fehler: kaputt", ["/s/a"]],
    // not arrived under its name
    ["replace", [], ["/s/a"], "abgebrochen — 1 kopiert", ["/s/a"]],
    // target unknown before or after: nothing
    ["replace", null, ["/s/a"], "2 kopiert", []],
    ["replace", [], null, "2 kopiert", []],
  ] as const)("%s of taken %j, present %j after %j: candidates %j", (mode, taken, present, summary, out) => {
    expect(moveCandidates(["/s/a", "/s/b", "/s/c"], mode, taken, present, summary)).toEqual(out);
  });
});
