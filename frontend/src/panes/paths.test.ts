import { describe, expect, it } from "vitest";
import { baseName, expandTilde, joinPath, parentDir } from "./paths";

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
