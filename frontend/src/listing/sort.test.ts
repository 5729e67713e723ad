import { describe, expect, it } from "vitest";
import type { FileEntry } from "../bridge/api.gen";
import { prepareEntries, sortEntries, toggleSort, type SortKey } from "./sort";

function entry(name: string, over: Partial<FileEntry> = {}): FileEntry {
  return {
    name,
    path: "/d/" + name,
    isDir: false,
    isSymlink: false,
    size: 0,
    mode: "-rw-r--r--",
    modeOctal: "0644",
    modTime: "2024-01-01 10:00",
    hidden: name.startsWith("."),
    ...over,
  };
}

// Backend order deliberately unsorted; two files share every value but the
// name, so stability shows.
const rows: FileEntry[] = [
  entry("b.txt", { size: 300, modeOctal: "0600", modTime: "2024-03-01 09:00" }),
  entry("Zed", { isDir: true, size: 4096, modeOctal: "0755", modTime: "2023-01-01 00:00" }),
  entry("A.txt", { size: 20, modeOctal: "0644", modTime: "2024-02-01 09:00" }),
  entry("same2", { size: 20, modeOctal: "0644", modTime: "2024-02-01 09:00" }),
  entry("alpha", { isDir: true, size: 9999, modeOctal: "0700", modTime: "2025-01-01 00:00" }),
  entry("same1", { size: 20, modeOctal: "0644", modTime: "2024-02-01 09:00" }),
];

const names = (list: FileEntry[]) => list.map((e) => e.name);

describe("sortEntries", () => {
  it.each<[SortKey, 1 | -1, string[]]>([
    ["name", 1, ["alpha", "Zed", "A.txt", "b.txt", "same1", "same2"]],
    ["name", -1, ["Zed", "alpha", "same2", "same1", "b.txt", "A.txt"]],
    // folders sort among themselves by name (−1 each), equal sizes keep backend order
    ["size", 1, ["Zed", "alpha", "A.txt", "same2", "same1", "b.txt"]],
    ["size", -1, ["Zed", "alpha", "b.txt", "A.txt", "same2", "same1"]],
    ["perm", 1, ["alpha", "Zed", "b.txt", "A.txt", "same2", "same1"]],
    ["perm", -1, ["Zed", "alpha", "A.txt", "same2", "same1", "b.txt"]],
    ["date", 1, ["Zed", "alpha", "A.txt", "same2", "same1", "b.txt"]],
    ["date", -1, ["alpha", "Zed", "b.txt", "A.txt", "same2", "same1"]],
  ])("by %s, direction %d", (key, dir, expected) => {
    expect(names(sortEntries(rows, { key, dir }))).toEqual(expected);
  });

  it("uses code-unit order, not the locale's", () => {
    const list = [entry("é"), entry("z"), entry("e"), entry("Ä")];
    expect(names(sortEntries(list, { key: "name", dir: 1 }))).toEqual(["e", "z", "Ä", "é"]);
  });

  it("leaves its input alone", () => {
    const copy = [...rows];
    sortEntries(rows, { key: "size", dir: -1 });
    expect(rows).toEqual(copy);
  });
});

it("toggleSort reverses the current key and starts another key ascending", () => {
  expect(toggleSort({ key: "name", dir: 1 }, "name")).toEqual({ key: "name", dir: -1 });
  expect(toggleSort({ key: "name", dir: -1 }, "name")).toEqual({ key: "name", dir: 1 });
  expect(toggleSort({ key: "name", dir: -1 }, "date")).toEqual({ key: "date", dir: 1 });
});

it("prepareEntries drops hidden entries only when asked", () => {
  const list = [entry(".git", { isDir: true }), entry("b"), entry(".env"), entry("a")];
  expect(names(prepareEntries(list, true, { key: "name", dir: 1 }))).toEqual(["a", "b"]);
  expect(names(prepareEntries(list, false, { key: "name", dir: 1 }))).toEqual([".git", ".env", "a", "b"]);
});
