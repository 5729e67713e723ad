import { describe, expect, it } from "vitest";
import {
  blockOf,
  comparable,
  copyBlock,
  copyText,
  fileNotes,
  inlineChanges,
  markSavedSide,
  navigate,
  sidesOf,
  visibleRows,
  withOriginalLines,
  type Row,
  type Snapshot,
} from "./diffmodel";
import { diffCounts, filePairOf, moveSelection, sidePath, treeRows, typeIcon, type CmpEntry } from "./comparemodel";
import { diffKey } from "./diffkeys";
import { assemble, collapses, linesOfEdit, type Segment } from "./mergemodel";

/** Rows from a pattern: "s" same, "c" change, "l" left only, "r" right only. */
function rows(pattern: string): Row[] {
  let l = 0;
  let r = 0;
  return [...pattern].map((k) => {
    const row: Row = { kind: { s: "same", c: "change", l: "left", r: "right" }[k]!, lNum: 0, rNum: 0, left: "", right: "" };
    if (k !== "r") (row.lNum = ++l), (row.left = `L${l}`);
    if (k !== "l") (row.rNum = ++r), (row.right = k === "s" ? `L${l}` : `R${r}`);
    return row;
  });
}

describe("diff rows", () => {
  it("shows context around differences and collapses the rest", () => {
    const shape = (p: string, f: "diff" | "ctx") =>
      visibleRows(rows(p), f).map((s) => ("row" in s ? s.row : "skipped" in s ? `-${s.skipped}` : "none"));
    // Five rows apart: the context of both covers everything between them.
    expect(shape("c" + "s".repeat(4) + "c", "ctx")).toEqual([0, 1, 2, 3, 4, 5]);
    // Ten rows apart: one skipped run of 3 lines between the two contexts.
    expect(shape("c" + "s".repeat(9) + "c", "ctx")).toEqual([0, 1, 2, 3, "-3", 7, 8, 9, 10]);
    expect(shape("ssscss", "diff")).toEqual(["-3", 3, "-2"]);
    expect(shape("sss", "diff")).toEqual(["none"]);
  });

  it("navigates between blocks and wraps at both ends", () => {
    const r = rows("sccsslsr");
    expect(blockOf(r, 2)).toEqual([1, 2]);
    expect(blockOf(r, 0)).toBeNull();
    expect(navigate(r, -1, 1)).toBe(1);
    expect(navigate(r, 1, 1)).toBe(5);
    expect(navigate(r, 7, 1)).toBe(1); // forward from the last block wraps to the first
    expect(navigate(r, 1, -1)).toBe(7);
    expect(navigate(r, -1, -1)).toBe(7);
    expect(navigate(rows("sss"), -1, 1)).toBe(-1);
  });

  it("carries a block across in both directions", () => {
    const r = rows("sclsr"); // L: L1 L2 L3 L4   R: L1 R2 L4 R4
    const { L, R } = sidesOf(r);
    expect(copyBlock(r, L, R, 1, 2, "toRight")).toEqual({ L, R: ["L1", "L2", "L3", "L4", "R4"] });
    expect(copyBlock(r, L, R, 1, 2, "toLeft")).toEqual({ L: ["L1", "R2", "L4"], R });
    expect(copyBlock(r, L, R, 4, 4, "toLeft")).toEqual({ L: [...L, "R4"], R });
    expect(copyBlock(r, L, R, 4, 4, "toRight")).toEqual({ L, R: ["L1", "R2", "L4"] });
    expect(copyText(r, 2, "left")).toBe("L2\nL3");
    expect(copyText(r, 2, "right")).toBe("R2");
    expect(copyText(r, 0, "right")).toBe("L1");
  });

  it("keeps undo honest after a save", () => {
    const older: Snapshot[] = [
      { L: ["a"], R: ["x"], dirtyL: false, dirtyR: false },
      { L: ["a"], R: ["y"], dirtyL: false, dirtyR: true },
    ];
    markSavedSide(older, "R", ["y"]);
    expect(older.map((s) => s.dirtyR)).toEqual([true, false]);
    expect(older.map((s) => s.dirtyL)).toEqual([false, false]);
  });
});

function entry(rel: string, status: string, isDir = false): CmpEntry {
  const cut = rel.lastIndexOf("/");
  return {
    rel, name: rel.slice(cut + 1), dir: cut < 0 ? "" : rel.slice(0, cut), isDir, status,
    leftSize: 0, rightSize: 0, leftTime: 0, rightTime: 0, newer: "", leftRel: rel, rightRel: rel, leftName: "", rightName: "",
  };
}

describe("compare tree", () => {
  const entries = [entry("a", "same", true), entry("z.txt", "same"), entry("a/b.txt", "differs"), entry("a/c.txt", "same"), entry("a/d", "leftOnly")];
  it("keeps folders under the differences filter and opens expanded ones", () => {
    const rels = (f: Parameters<typeof treeRows>[1], open: string[]) => treeRows(entries, f, new Set(["", ...open])).map((e) => e.rel);
    expect(rels("diff", [])).toEqual(["a"]);
    expect(rels("diff", ["a"])).toEqual(["a", "a/b.txt", "a/d"]);
    expect(rels("all", ["a"])).toEqual(["a", "a/b.txt", "a/c.txt", "a/d", "z.txt"]);
    expect(rels("leftOnly", ["a"])).toEqual(["a", "a/d"]);
  });
  it("tells closed folders that hold differences, and moves the selection by rows", () => {
    const counts = diffCounts([{ rel: "", diffCount: 2 }, { rel: "a", diffCount: 2 }, { rel: "b", diffCount: 0 }]);
    expect([...counts]).toEqual([["", 2], ["a", 2]]);
    const shown = treeRows(entries, "all", new Set([""]));
    expect([moveSelection(shown, "", 1), moveSelection(shown, "", -1)]).toEqual([0, shown.length - 1]);
    expect(moveSelection(shown, "a", 1)).toBe(1);
    expect(moveSelection(shown, "z.txt", 5)).toBe(shown.length - 1);
    expect(moveSelection([], "a", 1)).toBe(-1);
    expect([typeIcon("link", false), typeIcon("dir", false), typeIcon("", true), typeIcon("file", true)]).toEqual(["🔗", "📁", "📁", "📄"]);
  });
  it("builds side paths with the root's separator", () => {
    expect(sidePath("/x/y/", "a/b.txt")).toBe("/x/y/a/b.txt");
    expect(sidePath("/", "a/b.txt")).toBe("/a/b.txt");
    expect(sidePath("C:\\work\\", "a/b.txt")).toBe("C:\\work\\a\\b.txt");
  });
});

describe("merge result", () => {
  const conflict = (choice?: string): Segment => ({ kind: "conflict", base: ["b"], mine: ["m"], theirs: ["t"], choice });
  it("assembles choices, with Both as mine then theirs", () => {
    const segs = [{ kind: "stable", lines: ["1"], origin: "base" }, conflict("both"), conflict(), conflict("base")];
    expect(assemble(segs)).toEqual({ lines: ["1", "m", "t", "b"], open: 1 });
    expect(assemble([conflict("theirsMine")]).lines).toEqual(["t", "m"]);
  });
  it("takes the result as edited by hand, one final line break dropped", () => {
    expect(linesOfEdit("a\r\nb\n")).toEqual(["a", "b"]);
    expect(linesOfEdit("a\n\n")).toEqual(["a", ""]);
    expect(linesOfEdit("")).toEqual([]);
  });
  it("collapses unchanged runs of more than six lines", () => {
    const run = (n: number, origin = "base"): Segment => ({ kind: "stable", origin, lines: new Array(n).fill("x") });
    expect([collapses(run(6)), collapses(run(7)), collapses(run(9, "mine"))]).toEqual([false, true, false]);
  });
});

describe("changes inside a changed pair", () => {
  const marked = (a: string, b: string) => {
    const { left, right } = inlineChanges(a, b);
    const show = (s: string, spans: [number, number][]) => spans.map(([x, y]) => s.slice(x, y));
    return [show(a, left), show(b, right)];
  };
  it.each([
    ["let total = price * 2;", "let total = price * 3;", [["2"], ["3"]]],
    ["the quick brown fox", "the slow brown fox jumps", [["quick"], ["slow", " jumps"]]],
    ["grüße an alle", "grüße an Alle", [["alle"], ["Alle"]]],
    ["same", "same", [[], []]],
    ["", "new text", [[], ["new text"]]],
  ] as const)("%s / %s", (a, b, want) => {
    expect(marked(a, b)).toEqual(want);
  });
  it("marks the middle whole when the lines are too long to pair word by word", () => {
    const a = Array.from({ length: 2000 }, (_, i) => `a${i}`).join(" ");
    const b = "x " + a.slice(2) + " y";
    const { left, right } = inlineChanges(a, b);
    expect(left.length).toBe(1);
    expect(right.length).toBe(1);
  });
});

describe("what the diff ignores", () => {
  it("compares lines in the forms the options leave and shows the lines as they are", () => {
    expect(comparable("  a \t b  ", { whitespace: true, case: false })).toBe("a b");
    expect(comparable("Ab", { whitespace: false, case: true })).toBe("ab");
    const shown = withOriginalLines([{ kind: "same", lNum: 1, rNum: 1, left: "a b", right: "a b" }], ["a  b"], ["a b "]);
    expect(shown[0]).toEqual({ kind: "same", lNum: 1, rNum: 1, left: "a  b", right: "a b " });
  });
  it("notes line endings and the final line break", () => {
    expect(fileNotes({ leftEol: "\r\n", rightEol: "\n", leftFinalNL: true, rightFinalNL: true })).toEqual({ eol: ["CRLF", "LF"], finalNL: null });
    expect(fileNotes({ leftEol: "\n", rightEol: "\n", leftFinalNL: true, rightFinalNL: false })).toEqual({ eol: null, finalNL: [true, false] });
  });
});

describe("diff keys", () => {
  const key = (k: string, mods: Partial<{ altKey: boolean; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }> = {}) =>
    diffKey({ key: k, altKey: false, ctrlKey: false, metaKey: false, shiftKey: false, ...mods });
  it.each([
    ["F7", {}, "next"],
    ["F7", { shiftKey: true }, "prev"],
    ["ArrowDown", { altKey: true }, "next"],
    ["ArrowUp", { altKey: true }, "prev"],
    ["ArrowLeft", { altKey: true }, "toLeft"],
    ["ArrowRight", { altKey: true }, "toRight"],
    ["z", { ctrlKey: true }, "undo"],
    ["s", { metaKey: true }, "save"],
    ["ArrowDown", {}, null],
    ["z", { ctrlKey: true, shiftKey: true }, null],
  ] as const)("%s %o is %s", (k, mods, want) => {
    expect(key(k, mods)).toBe(want);
  });
});

describe("two selected files", () => {
  const f = (path: string) => ({ path, isDir: false });
  const d = (path: string) => ({ path, isDir: true });
  it.each([
    [[f("/a/x.txt")], [f("/b/y.txt")], { left: "/a/x.txt", right: "/b/y.txt", sides: "both" }],
    [[f("/a/x.txt"), f("/a/y.txt")], [], { left: "/a/x.txt", right: "/a/y.txt", sides: "left" }],
    [[], [f("/b/x"), f("/b/y")], { left: "/b/x", right: "/b/y", sides: "right" }],
    [[d("/a/sub")], [f("/b/y.txt")], null],
    [[f("/a/x"), f("/a/y")], [f("/b/z")], null],
    [[], [], null],
  ] as const)("%o against %o", (l, r, want) => {
    expect(filePairOf(l, r)).toEqual(want);
  });
});
