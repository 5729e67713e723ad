import { describe, expect, it } from "vitest";
import { positionText, PreviewCache, stepIndex } from "./model";

describe("viewer model", () => {
  it("keeps at most six previews, dropping the oldest added", () => {
    const cache = new PreviewCache<number>(6);
    for (let i = 1; i <= 7; i++) cache.set(`f${i}`, i);
    expect(cache.size).toBe(6);
    expect(cache.get("f1")).toBeUndefined();
    expect(cache.get("f7")).toBe(7);
    // Storing a path again renews it: it is no longer the oldest.
    cache.set("f2", 22);
    cache.set("f8", 8);
    expect(cache.get("f2")).toBe(22);
    expect(cache.get("f3")).toBeUndefined();
  });

  it.each([
    [0, -1, 5, null],
    [0, 1, 5, 1],
    [4, 1, 5, null],
    [4, -1, 5, 3],
    [0, 1, 1, null],
  ])("steps from %i by %i in %i files to %s", (idx, step, count, want) => {
    expect(stepIndex(idx, step, count)).toBe(want);
  });

  it("words the position with the size", () => {
    expect(positionText(2, 10, "1.5 M")).toBe("3 / 10 · 1.5 M");
  });
});
