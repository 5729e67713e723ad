import { describe, expect, it } from "vitest";
import { JUNK_WINDOWS, WorkingSet, addJunk, initialMode, removeMatches, searchLines } from "./filters";

describe("exclude list editing", () => {
  it("adds junk only once", () => {
    const once = addJunk("node_modules", JUNK_WINDOWS);
    expect(once?.split("\n")).toEqual(["node_modules", ...JUNK_WINDOWS]);
    expect(addJunk(once ?? "", JUNK_WINDOWS)).toBeNull();
  });

  it("searches and removes only matching lines", () => {
    const text = "*.tmp\ntemp\n\nbuild";
    expect(searchLines(text, "tmp")).toEqual([{ line: 0, text: "*.tmp" }]);
    expect(searchLines(text, "  ")).toEqual([]);
    expect(removeMatches(text, "TMP")).toBe("temp\n\nbuild");
  });
});

describe("folder tree", () => {
  it("opens in exclude mode unless only includes exist", () => {
    expect(initialMode("Docs", "")).toBe("include");
    expect(initialMode("Docs", "x")).toBe("exclude");
    expect(initialMode("", "")).toBe("exclude");
  });

  it("unticking a folder excludes it and covers what lies below", () => {
    const s = new WorkingSet("exclude", []);
    s.toggle("Photos", false);
    expect(s.patterns).toEqual(["/Photos"]);
    expect(s.box("Photos/2024")).toEqual({ ticked: false, disabled: true, excluded: true });
    s.toggle("Photos", true);
    expect(s.patterns).toEqual([]);
    expect(s.box("Photos/2024").ticked).toBe(true);
  });

  it("keeps only the outer pattern when a folder and its child are excluded", () => {
    const s = new WorkingSet("exclude", ["node_modules"]);
    s.toggle("a/b", false);
    s.toggle("a", false);
    expect(s.result()).toEqual(["node_modules", "/a"]);
    const t = new WorkingSet("exclude", ["/a", "/a/b"]);
    expect(t.result()).toEqual(["/a"]);
  });

  it("include mode ticks what takes part", () => {
    const s = new WorkingSet("include", []);
    s.toggle("Docs/Work", true);
    s.toggle("Docs", true);
    expect(s.result()).toEqual(["Docs"]);
    expect(s.box("Music").ticked).toBe(false);
    s.selectAll(["Docs", "Music"]);
    expect(s.patterns).toEqual(["Docs", "Music"]);
    const e = new WorkingSet("exclude", []);
    e.selectNone(["Docs", "Music"]);
    expect(e.result()).toEqual(["/Docs", "/Music"]);
  });
});
