import { describe, expect, it } from "vitest";
import { askDefaultKey } from "./wording";
import { HeadingIds, isRemoteImage, linkAction } from "./links";

describe("Markdown links", () => {
  it.each([
    ["https://example.com/a", { do: "open", url: "https://example.com/a" }],
    ["HTTP://EXAMPLE.COM", { do: "open", url: "HTTP://EXAMPLE.COM" }],
    ["mailto:a@example.com", { do: "open", url: "mailto:a@example.com" }],
    ["#set-up", { do: "anchor", id: "set-up" }],
    ["#%C3%BCber", { do: "anchor", id: "über" }],
    ["#100%", { do: "anchor", id: "100%" }],
    ["javascript:alert(1)", { do: "nothing" }],
    ["file:///etc/passwd", { do: "nothing" }],
    ["other.md", { do: "nothing" }],
    ["http:/one-slash", { do: "nothing" }],
    [null, { do: "nothing" }],
  ])("%s", (href, want) => {
    expect(linkAction(href)).toEqual(want);
  });

  it("gives headings unique ids the way hosting sites do", () => {
    const ids = new HeadingIds();
    expect(["Set up, quickly!", "Set up, quickly!", "Über uns", "???"].map((t) => ids.next(t))).toEqual([
      "set-up-quickly",
      "set-up-quickly-1",
      "über-uns",
      "section",
    ]);
  });

  it("tells remote pictures from inlined and relative ones", () => {
    expect(["https://a/b.png", "http://a/b.png", "//a/b.png"].every(isRemoteImage)).toBe(true);
    expect(["data:image/png;base64,AA", "img/a.png", "/a.png"].some(isRemoteImage)).toBe(false);
  });
});

describe("default application question", () => {
  it("words the question for the way the default changes", () => {
    const state = { supported: true, known: true, isDefault: false };
    expect(askDefaultKey({ ...state, mode: "settings" }, false)).toBe("md.askDefaultWin");
    expect(askDefaultKey({ ...state, mode: "direct" }, true)).toBe("md.askDefault");
    expect(askDefaultKey({ ...state, mode: "direct" }, false)).toBe("md.askDefaultDirect");
  });
});
