import { describe, expect, it } from "vitest";
import { checkConflicts } from "./check";
import { planRenames } from "./plan";
import { applyPattern, applyReplace, changeCase, changeExtension, counterValue, insertToken, parseCounter, splitName, type RuleRow } from "./rules";
import { runRenames } from "./run";

const row = (name: string, meta: Partial<RuleRow["meta"]> | null = null, dir = "/p"): RuleRow => ({
  name,
  dir,
  newName: name,
  meta: meta ? { date: "", time: "", camera: "", place: "", artist: "", title: "", album: "", track: "", year: "", ...meta } : null,
});
const c1 = parseCounter("1", "1", "1");

describe("pattern", () => {
  it.each([
    ["missing place leaves no doubled space", [row("a.jpg", { date: "2024-07-14" })], "Holiday {place} {date}", c1, ["Holiday 2024-07-14.jpg"]],
    ["leading token without value", [row("a.jpg", { date: "2024-07-14" })], "{place}_{date}", c1, ["2024-07-14.jpg"]],
    ["all tokens empty gives the old base", [row("a.b.jpg", {})], "{camera}", c1, ["a.b.jpg"]],
    [
      "equal results get numbers in order",
      [row("x.jpg"), row("y.png"), row("z.jpg")],
      "Party",
      parseCounter("1", "1", "2"),
      ["Party 01.jpg", "Party.png", "Party 02.jpg"],
    ],
    ["numbering ignores case within one folder", [row("a.JPG"), row("b.jpg")], "P", c1, ["P 1.JPG", "P 2.jpg"]],
    ["other folders do not number", [row("a.jpg", null, "/x"), row("b.jpg", null, "/y")], "P", c1, ["P.jpg", "P.jpg"]],
    ["counter start, step, digits", [row("a"), row("b"), row("c")], "{n}", parseCounter("5", "5", "3"), ["005", "010", "015"]],
    ["{ext} takes over the extension", [row("song.mp3")], "{name}-x.{ext}", c1, ["song-x.mp3"]],
    ["hidden-style name has no extension", [row(".bashrc")], "{name}_{n}", c1, [".bashrc_1"]],
    [
      "metadata tokens",
      [row("IMG_1.JPG", { date: "2024-07-14", time: "18-02-51", camera: "Canon EOS R6", place: "Lisbon" })],
      "{date} {time} {place} {camera}",
      c1,
      ["2024-07-14 18-02-51 Lisbon Canon EOS R6.JPG"],
    ],
    [
      "song tags",
      [row("01.mp3", { artist: "AC DC", title: "Intro", album: "Live", track: "07", year: "1991" }), row("x.mp3", { title: "Solo" })],
      "{track} {artist} - {title} {album} {year}",
      c1,
      ["07 AC DC - Intro Live 1991.mp3", "Solo.mp3"],
    ],
  ])("%s", (_, rows, pattern, counter, want) => {
    expect(applyPattern(rows, pattern, counter)).toEqual(want);
  });

  it("numbers by capture time on request: equal times and undated rows keep table order, undated last", () => {
    const rows = [
      row("c.jpg", { date: "2024-07-14", time: "18-02-51" }),
      row("none.txt"),
      row("a.jpg", { date: "2023-01-02", time: "09-00-00" }),
      row("b.jpg", { date: "2024-07-14", time: "09-30-00" }),
      row("a2.jpg", { date: "2023-01-02", time: "09-00-00" }),
    ];
    expect(applyPattern(rows, "{n}", c1)).toEqual(["1.jpg", "2.txt", "3.jpg", "4.jpg", "5.jpg"]);
    expect(applyPattern(rows, "{n}", c1, "time")).toEqual(["4.jpg", "5.txt", "1.jpg", "3.jpg", "2.jpg"]);
    // The numbers that set equal results apart follow the same order.
    expect(applyPattern(rows.filter((r) => r.name.endsWith(".jpg")), "Trip", c1, "time")).toEqual([
      "Trip 4.jpg",
      "Trip 1.jpg",
      "Trip 3.jpg",
      "Trip 2.jpg",
    ]);
  });

  it("reads counter fields leniently", () => {
    expect(parseCounter("x", "0", "0")).toEqual({ start: 1, step: 1, digits: 1 });
    expect(counterValue(parseCounter("-3", "1", "3"), 0)).toBe("-003");
  });

  it("splits names at the last dot unless it starts the name", () => {
    expect(splitName("a.tar.gz")).toEqual({ base: "a.tar", ext: "gz" });
    expect(splitName(".profile")).toEqual({ base: ".profile", ext: "" });
    expect(splitName("noext")).toEqual({ base: "noext", ext: "" });
  });

  it("inserts tokens at the cursor with a separating space", () => {
    expect(insertToken("Holiday", 7, 7, "{date}")).toEqual({ text: "Holiday {date}", cursor: 14 });
    expect(insertToken("a_", 2, 2, "{n}")).toEqual({ text: "a_{n}", cursor: 5 });
    expect(insertToken("aXb", 1, 2, "{n}")).toEqual({ text: "a {n}b", cursor: 5 });
    expect(insertToken("", 0, 0, "{n}")).toEqual({ text: "{n}", cursor: 3 });
  });
});

describe("find, replace and extension", () => {
  it("replaces in the base only, literally or by expression", () => {
    expect(applyReplace(["a.a.txt", "x$.txt"], ".", "-", false)).toEqual({ ok: true, names: ["a-a.txt", "x$.txt"] });
    expect(applyReplace(["img 001.jpg"], "(\\d+)", "#$1", true)).toEqual({ ok: true, names: ["img #001.jpg"] });
    expect(applyReplace(["txt.txt"], "txt", "$&$&", false)).toEqual({ ok: true, names: ["$&$&.txt"] });
    expect(applyReplace(["a"], "(", "", true).ok).toBe(false);
  });

  it.each([
    ["an expression", ["IMG_001.JPG", "img_002.jpg"], "img_", "Photo ", true, ["Photo 001.JPG", "Photo 002.jpg"]],
    ["a literal text, special characters and all", ["A.b (1).txt", "a.B (2).txt"], "a.b (", "x$&", false, ["x$&1).txt", "x$&2).txt"]],
  ])("ignores case in %s", (_name, names, find, replacement, regex, want) => {
    expect(applyReplace(names, find, replacement, regex, true)).toEqual({ ok: true, names: want });
    expect(applyReplace(names, find, replacement, regex, false)).not.toEqual({ ok: true, names: want });
  });

  it.each([
    ["lower", ["Holiday IN Rome.JPG"], ["holiday in rome.JPG"]],
    ["upper", ["straße_01.jpg"], ["STRASSE_01.jpg"]],
    ["title", ["the BIG day-one (draft).md", "élan vital"], ["The Big Day-One (Draft).md", "Élan Vital"]],
  ] as const)("puts the name part in %s case, the extension as it is", (mode, names, want) => {
    expect(changeCase(names, mode)).toEqual(want);
  });

  it("changes or removes the extension", () => {
    expect(changeExtension(["a.jpeg", "b", ".rc"], " ..JPG ")).toEqual(["a.JPG", "b.JPG", ".rc.JPG"]);
    expect(changeExtension(["a.jpeg"], "")).toEqual(["a"]);
  });
});

describe("conflict check", () => {
  const rows = (pairs: [string, string][], dir = "/p") => pairs.map(([name, newName]) => ({ name, dir, newName }));
  it.each([
    ["free names pass", rows([["a", "x"], ["b", "y"]]), [], false, [null, null]],
    ["empty and invalid names", rows([["a", "  "], ["b", "c/d"], ["c", ".."], ["d", "e\\f"]]), [], false, ["empty", "badName", "badName", "badName"]],
    ["twice in one folder", rows([["a", "x"], ["b", "x"]]), [], false, ["twice", "twice"]],
    ["an outside entry is taken", rows([["a", "c"]]), ["a", "c"], false, ["taken"]],
    ["batch files are not taken (shift and swap)", rows([["a", "b"], ["b", "a"]]), ["a", "b"], false, [null, null]],
    ["case differs on a case-sensitive side", rows([["a.jpg", "b.jpg"]]), ["a.jpg", "B.JPG"], false, [null]],
    ["case differs where case is ignored", rows([["a.jpg", "b.jpg"]]), ["a.jpg", "B.JPG"], true, ["taken"]],
    ["twice ignoring case", rows([["a", "X"], ["b", "x"]]), [], true, ["twice", "twice"]],
    ["NFD and NFC are one name", rows([["a", "e\u0301"]]), ["\u00e9"], false, ["taken"]],
  ])("%s", (_, input, taken, fold, want) => {
    expect(checkConflicts(input, () => taken, fold)).toEqual(want);
  });
});

describe("rename order", () => {
  const id = (p: string) => p;
  let n = 0;
  const temp = (p: string) => `${p}.tmp${++n}`;

  /** Applies steps to a set of names; a step onto an existing name throws, as the backend refuses. */
  function simulate(files: Record<string, string>, steps: { from: string; to: string }[]): Record<string, string> {
    const disk = { ...files };
    for (const s of steps) {
      if (!(s.from in disk)) throw new Error(`missing ${s.from}`);
      if (s.to in disk) throw new Error(`would replace ${s.to}`);
      disk[s.to] = disk[s.from];
      delete disk[s.from];
    }
    return disk;
  }

  it.each([
    ["chain shifts numbers up", { "1": "A", "2": "B", "3": "C" }, [["1", "2"], ["2", "3"], ["3", "4"]], { "2": "A", "3": "B", "4": "C" }],
    ["swap", { a: "A", b: "B" }, [["a", "b"], ["b", "a"]], { a: "B", b: "A" }],
    ["ring of three plus a free one", { a: "A", b: "B", c: "C", d: "D" }, [["a", "b"], ["b", "c"], ["c", "a"], ["d", "e"]], { a: "C", b: "A", c: "B", e: "D" }],
  ])("%s loses nothing", (_, files, pairs, want) => {
    const moves = pairs.map(([from, to], item) => ({ item, from, to }));
    const steps = planRenames(moves, id, temp);
    expect(simulate(files, steps)).toEqual(want);
  });

  it("a change of case only is one direct step", () => {
    const steps = planRenames([{ item: 0, from: "/p/a.jpg", to: "/p/A.JPG" }], (p) => p.toLowerCase(), temp);
    expect(steps).toEqual([{ item: 0, from: "/p/a.jpg", to: "/p/A.JPG", kind: "direct" }]);
  });

  it("counts failures, puts a parked file back and undoes in reverse", async () => {
    const disk = new Set(["a", "b", "c"]);
    const locked = new Set(["b"]);
    const outcome = await runRenames(
      [
        { item: 0, from: "a", to: "b" },
        { item: 1, from: "b", to: "a" },
        { item: 2, from: "c", to: "d" },
      ],
      {
        key: id,
        tempFor: () => "t",
        errorText: (e) => String((e as Error).message),
        rename: async (from, to) => {
          if (locked.has(from)) throw new Error("locked");
          if (disk.has(to)) throw new Error("exists");
          disk.delete(from);
          disk.add(to);
        },
      },
    );
    // "b" cannot move, so "a" cannot take its place and goes back from its temporary name.
    expect([...disk].sort()).toEqual(["a", "b", "d"]);
    expect([...outcome.done]).toEqual([2]);
    expect([...outcome.failed.keys()].sort()).toEqual([0, 1]);
    // Undo runs newest first and must end where the batch started.
    for (const op of [...outcome.undo].reverse()) {
      if (op.k !== "move") continue;
      disk.delete(op.from);
      disk.add(op.to);
    }
    expect([...disk].sort()).toEqual(["a", "b", "c"]);
  });
});
