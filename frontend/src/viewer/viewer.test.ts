import { describe, expect, it } from "vitest";
import { FITTED, positionText, PreviewCache, rotate, stepIndex, transformOf, zoomIn, zoomOut } from "./model";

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

  it("zooms from the fitted scale and fits again when zoomed back out", () => {
    const fit = 0.5;
    const inOnce = zoomIn(FITTED, fit);
    expect(inOnce.zoom).toBeCloseTo(0.625);
    expect(zoomOut(inOnce, fit)).toEqual(FITTED);
    expect(zoomOut(FITTED, fit)).toEqual(FITTED);
    let big = FITTED;
    for (let i = 0; i < 40; i++) big = zoomIn(big, fit);
    expect(big.zoom).toBe(32);
  });

  it("turns a quarter at a time and draws turn, shift and scale", () => {
    let v = FITTED;
    for (let i = 0; i < 3; i++) v = rotate(v);
    expect(v.turn).toBe(270);
    expect(rotate(v).turn).toBe(0);
    expect(transformOf({ zoom: 2, turn: 90, x: 10, y: -5 }, 0.5)).toBe("translate(10px, -5px) rotate(90deg) scale(2)");
  });
});
