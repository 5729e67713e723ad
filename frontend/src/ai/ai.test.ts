import { describe, expect, it } from "vitest";

import { runAiCall, type Abandonable } from "./run";
import {
  addSuggestedPatterns,
  applyMergeSuggestions,
  renameSuggestionsByFile,
  SuggestionCountError,
  type AiMergeSegment,
} from "./suggestions";

describe("rename suggestions", () => {
  it("keeps good names on their files and refuses names that leave the folder", () => {
    const answer = ["  IMG 1.jpg ", "../x", "a\\b", "/etc/passwd", ".", "..", "", "   ", "ok.png"];
    expect(renameSuggestionsByFile(answer.length, answer)).toEqual([
      "IMG 1.jpg",
      null,
      null,
      null,
      null,
      null,
      null,
      null,
      "ok.png",
    ]);
  });

  it("refuses names with control characters, a leading dot or more than 255 bytes", () => {
    const longest = "n".repeat(251) + ".jpg";
    const answer = ["a\0b", "a\nb", "a\tb", "a\u007fb", ".bashrc", " .x", longest, "ä".repeat(128), "ä".repeat(127) + "x"];
    expect(renameSuggestionsByFile(answer.length, answer)).toEqual([null, null, null, null, null, null, longest, null, "ä".repeat(127) + "x"]);
  });

  it("a short answer leaves the files without a suggestion unchanged", () => {
    expect(renameSuggestionsByFile(3, ["a.txt"])).toEqual(["a.txt", null, null]);
  });
});

describe("merge suggestions", () => {
  const segments = (): AiMergeSegment[] => [
    { kind: "stable" },
    { kind: "conflict", choice: "mine" },
    { kind: "stable" },
    { kind: "conflict" },
  ];

  it("puts the t-th proposal on the t-th conflict and preselects it", () => {
    const segs = segments();
    applyMergeSuggestions(segs, [
      { lines: ["a", "b"], reason: "first" },
      { lines: null, reason: "second" },
    ]);
    expect(segs[0]).toEqual({ kind: "stable" });
    expect(segs[1]).toEqual({ kind: "conflict", choice: "ai", ai: ["a", "b"], aiReason: "first" });
    expect(segs[3]).toEqual({ kind: "conflict", choice: "ai", ai: [], aiReason: "second" });
  });

  it("fewer (or more) proposals than conflicts change nothing", () => {
    for (const n of [1, 3]) {
      const segs = segments();
      const proposals = Array.from({ length: n }, () => ({ lines: ["x"], reason: "r" }));
      expect(() => applyMergeSuggestions(segs, proposals)).toThrow(SuggestionCountError);
      expect(segs).toEqual(segments());
    }
  });
});

describe("filter suggestions", () => {
  it("adds new patterns after the existing ones without duplicates", () => {
    expect(addSuggestedPatterns("*.tmp\r\n\n node_modules \n", [" .git ", "*.tmp", "", "build/bin", ".git"])).toBe(
      "*.tmp\nnode_modules\n.git\nbuild/bin",
    );
    expect(addSuggestedPatterns("", [])).toBe("");
  });
});

class FakeDialog implements Abandonable {
  open = true;
  private listeners = new Set<() => void>();
  addEventListener(_: "close", l: () => void) {
    this.listeners.add(l);
  }
  removeEventListener(_: "close", l: () => void) {
    this.listeners.delete(l);
  }
  close() {
    this.open = false;
    for (const l of [...this.listeners]) l();
  }
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("AI calls from a dialog", () => {
  it("shows that it runs and hands over the answer or the error", async () => {
    const dialog = new FakeDialog();
    const busy: boolean[] = [];
    const ok = await runAiCall(dialog, async () => ["a"], (b) => busy.push(b));
    expect(ok).toEqual({ ok: true, value: ["a"] });
    const bad = await runAiCall(dialog, () => Promise.reject(new Error("HTTP 500")), (b) => busy.push(b));
    expect(bad?.ok).toBe(false);
    expect(busy).toEqual([true, false, true, false]);
  });

  it("drops an answer that arrives after the dialog closed, and stops looking busy at once", async () => {
    const dialog = new FakeDialog();
    const answer = deferred<string>();
    const busy: boolean[] = [];
    const run = runAiCall(dialog, () => answer.promise, (b) => busy.push(b));
    dialog.close();
    expect(busy).toEqual([true, false]);
    answer.resolve("late");
    expect(await run).toBeNull();
    expect(busy).toEqual([true, false]);
  });

  it("drops the older of two overlapping calls", async () => {
    const dialog = new FakeDialog();
    const first = deferred<string>();
    const older = runAiCall(dialog, () => first.promise, () => {});
    const newer = runAiCall(dialog, async () => "new", () => {});
    first.resolve("old");
    expect(await older).toBeNull();
    expect(await newer).toEqual({ ok: true, value: "new" });
  });

  it("does not start from a closed dialog", async () => {
    const dialog = new FakeDialog();
    dialog.open = false;
    let called = false;
    expect(await runAiCall(dialog, async () => (called = true), () => {})).toBeNull();
    expect(called).toBe(false);
  });
});
