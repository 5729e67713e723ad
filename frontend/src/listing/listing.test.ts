import { describe, expect, it } from "vitest";
import { clampWidth, DEFAULT_WIDTHS, draggedWidth, parseColumnWidths } from "./columns";
import { moveTarget, scrollToShow, tileLayout, visibleLines, type MoveKey } from "./geometry";
import { isImageDataUrl } from "./listview";
import { isThumbCandidate, listForm, localFolderKey, remoteFolderKey } from "./viewmode";

describe("column widths", () => {
  it.each([
    [null, DEFAULT_WIDTHS],
    ["not json", DEFAULT_WIDTHS],
    ['{"size":100,"perm":90}', DEFAULT_WIDTHS],
    ['{"size":100,"perm":0,"date":120}', DEFAULT_WIDTHS],
    ['{"size":"100","perm":90,"date":120}', DEFAULT_WIDTHS],
    ['{"size":100,"perm":90,"date":120}', { size: 100, perm: 90, date: 120 }],
    ['{"size":5,"perm":9000,"date":120}', { size: 48, perm: 420, date: 120 }],
  ])("stored %j gives %j", (text, widths) => {
    expect(parseColumnWidths(text)).toEqual(widths);
  });

  it("a drag is clamped to 48..420 px", () => {
    expect(draggedWidth(78, -1000)).toBe(48);
    expect(draggedWidth(78, 1000)).toBe(420);
    expect(draggedWidth(78, 22)).toBe(100);
    expect(clampWidth(47.6)).toBe(48);
  });
});

describe("virtual list geometry", () => {
  it("draws only the lines in view, widened by the overscan and clipped to the list", () => {
    expect(visibleLines(0, 220, 22, 100_000, 4)).toEqual({ first: 0, end: 14 });
    expect(visibleLines(22 * 50_000, 220, 22, 100_000, 4)).toEqual({ first: 49_996, end: 50_014 });
    expect(visibleLines(22 * 99_995, 220, 22, 100_000, 4)).toEqual({ first: 99_991, end: 100_000 });
    expect(visibleLines(0, 0, 22, 100, 4)).toEqual({ first: 0, end: 0 }); // hidden view
    expect(visibleLines(0, 220, 22, 0, 4)).toEqual({ first: 0, end: 0 });
  });

  it("scrolls by the smallest distance to show a line", () => {
    // viewport 100 px, lines of 20 px, currently at 200 (lines 10..14 fully visible)
    expect(scrollToShow(12, 20, 200, 100)).toBe(200);
    expect(scrollToShow(5, 20, 200, 100)).toBe(100);
    expect(scrollToShow(15, 20, 200, 100)).toBe(220);
    expect(scrollToShow(99_999, 20, 0, 100)).toBe(99_999 * 20 + 20 - 100);
  });

  it("fills the pane width with tiles at least ten fonts wide", () => {
    const t = tileLayout(600, 12);
    expect(t.columns).toBe(4); // (600 − 12 + 6) / (120 + 6)
    expect(t.tileWidth).toBeGreaterThanOrEqual(120);
    expect(t.columns * t.tileWidth + (t.columns - 1) * t.gap).toBeLessThanOrEqual(600 - 2 * t.gap);
    expect(tileLayout(50, 12).columns).toBe(1);
  });
});

describe("cursor keys", () => {
  const list = (key: MoveKey, cur: number) => moveTarget(key, cur, 100, 10, 1, false);
  it.each<[MoveKey, number, number]>([
    ["ArrowDown", -1, 0],
    ["ArrowUp", -1, 99],
    ["ArrowDown", 5, 6],
    ["ArrowDown", 99, 99],
    ["ArrowUp", 0, 0],
    ["Home", 50, 0],
    ["End", 50, 99],
    ["PageDown", 50, 60],
    ["PageDown", 95, 99],
    ["PageUp", 5, 0],
    ["ArrowLeft", 5, -2],
  ])("in a list %s from %d goes to %d", (key, cur, target) => {
    expect(list(key, cur)).toBe(target);
  });

  it("in tiles ↑/↓ move by a row of tiles and ←/→ by one", () => {
    expect(moveTarget("ArrowDown", 2, 20, 3, 4, true)).toBe(6);
    expect(moveTarget("ArrowUp", 2, 20, 3, 4, true)).toBe(0);
    expect(moveTarget("ArrowRight", 2, 20, 3, 4, true)).toBe(3);
    expect(moveTarget("ArrowLeft", -1, 20, 3, 4, true)).toBe(19);
    expect(moveTarget("PageDown", 0, 20, 3, 4, true)).toBe(12);
  });

  it("does nothing in an empty pane", () => {
    expect(moveTarget("ArrowDown", -1, 0, 10, 1, false)).toBe(-2);
  });
});

describe("view form", () => {
  it.each([
    [{ tilesInMap: true, forced: false, compare: false, thumbs: false }, "tiles"],
    [{ tilesInMap: false, forced: true, compare: false, thumbs: false }, "tiles"],
    [{ tilesInMap: true, forced: true, compare: true, thumbs: true }, "list"],
    [{ tilesInMap: false, forced: false, compare: false, thumbs: true }, "thumbs"],
    [{ tilesInMap: false, forced: false, compare: false, thumbs: false }, "list"],
  ])("%j → %s", (inputs, form) => {
    expect(listForm(inputs)).toBe(form);
  });

  it("keys folders by side", () => {
    expect(localFolderKey("/home/u")).toBe("L:/home/u");
    expect(remoteFolderKey({ id: "s0123456789abcdef" }, "/srv")).toBe("R:s0123456789abcdef:/srv");
    expect(remoteFolderKey({ user: "ann", host: "h" }, "/srv")).toBe("R:ann@h:/srv");
  });

  it.each([
    ["IMG_0001.JPG", true],
    ["clip.m2ts", true],
    ["notes.txt", false],
    ["jpg", false],
    [".png", false],
  ])("thumbnail candidate %s: %s", (name, yes) => {
    expect(isThumbCandidate(name)).toBe(yes);
  });
});

it.each([
  ["data:image/jpeg;base64,/9j/4AAQ", true],
  ["DATA:image/png;base64,iVBOR", true],
  ["data:image/svg+xml,%3Csvg%3E", true],
  ["data:text/html;base64,PHNjcmlwdD4=", false],
  ["javascript:alert(1)", false],
  ["http://127.0.0.1:1/x.jpg", false],
  ["/home/u/x.jpg", false],
  ["", false],
])("thumbnail source %j accepted: %s", (src, ok) => {
  expect(isImageDataUrl(src)).toBe(ok);
});
