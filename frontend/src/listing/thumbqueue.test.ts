import { describe, expect, it } from "vitest";
import { nextThumbBatch } from "./thumbqueue";

const range = (a: number, b: number) => Array.from({ length: b - a }, (_, k) => a + k);

describe("thumbnail order", () => {
  it.each([
    ["the top of a fresh folder", range(0, 100), { first: 0, end: 10 }, 5, [0, 1, 2, 3, 4]],
    ["rows on screen before rows above them", range(24, 100), { first: 60, end: 70 }, 12, [...range(60, 70), 70, 71]],
    ["then rows below, then rows above", [1, 2, 80, 90], { first: 50, end: 60 }, 3, [80, 90, 1]],
    ["only what is still pending", [3, 7, 65], { first: 60, end: 70 }, 24, [65, 3, 7]],
    ["nothing left", [], { first: 0, end: 10 }, 24, []],
  ])("%s", (_name, pending, view, size, want) => {
    expect(nextThumbBatch(pending, view, size)).toEqual(want);
  });
});
