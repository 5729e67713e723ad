import { describe, expect, it } from "vitest";
import { baseName, expandTilde, joinPath, normalizePath, parentDir } from "./paths";
import { findByPrefix } from "./selection";

describe("parentDir", () => {
  it.each([
    ["C:\\Users\\a", "C:\\Users"],
    ["C:\\Users", "C:\\"],
    ["C:\\", "C:\\"],
    ["C:", "C:"],
    ["C:/", "C:/"],
    ["/home", "/"],
    ["/", "/"],
    ["", "/"],
    ["name", "/"],
    ["/home/u", "/home"],
    ["/home/u//", "/home"],
    ["C:\\Users\\me\\", "C:\\Users"],
    ["\\\\server\\share\\dir", "\\\\server\\share"],
  ])("%j → %j", (path, parent) => {
    expect(parentDir(path)).toBe(parent);
  });
});

it.each([
  ["/home/u", "a", "/home/u/a"],
  ["/home/u///", "a", "/home/u/a"],
  ["/", "etc", "/etc"],
  ["C:\\Users", "a", "C:\\Users/a"],
])("joinPath(%j, %j) → %j", (folder, name, joined) => {
  expect(joinPath(folder, name)).toBe(joined);
});

it.each([
  ["/home/u/Docs", "Docs"],
  ["/home/u/Docs/", "Docs"],
  ["C:\\Users\\me", "me"],
  ["/", "/"],
  ["plain", "plain"],
])("baseName(%j) → %j", (path, name) => {
  expect(baseName(path)).toBe(name);
});

it.each([
  ["~", "/home/u"],
  ["~/Docs", "/home/u/Docs"],
  ["~other", "~other"],
  ["/tmp/~", "/tmp/~"],
])("expandTilde(%j) → %j", (path, expanded) => {
  expect(expandTilde(path, "/home/u")).toBe(expanded);
});

describe("normalizePath", () => {
  it.each([
    ["a//b/../c", "a/c"],
    ["/home//u/./docs/", "/home/u/docs"],
    ["/home/u/../..", "/"],
    ["/../..", "/"],
    ["/", "/"],
    ["", ""],
    ["../a/../../b", "../../b"],
    ["a/..", "."],
    ["~/x/../y", "~/y"],
    ["~", "~"],
    ["C:\\Users\\me\\..\\x", "C:\\Users\\x"],
    ["C:\\..", "C:\\"],
    ["C:", "C:"],
    ["C:/a//b/..", "C:/a"],
    ["\\\\server\\share\\a\\..\\..", "\\\\server\\share\\"],
  ])("%j → %j", (typed, plain) => {
    expect(normalizePath(typed)).toBe(plain);
  });

  it("gives a path whose parent is one folder up", () => {
    expect(parentDir(normalizePath("/srv/data/../logs//"))).toBe("/srv");
  });
});

describe("quick search", () => {
  const rows = [{ name: "Reports" }, { name: "readme.md" }, { name: "report.txt" }, { name: "Ärger.txt" }];
  it.each([
    ["rep", 0],
    ["REPORT.", 2],
    ["rea", 1],
    ["ä", 3],
    // decomposed "A" + diaeresis, as some keyboards and systems type it
    ["A\u0308", 3],
    ["x", -1],
    ["", -1],
  ])("%j → row %i", (prefix, index) => {
    expect(findByPrefix(rows, prefix)).toBe(index);
  });
});
