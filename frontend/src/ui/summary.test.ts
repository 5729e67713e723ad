import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { parseSummary, summaryText } from "./summary";

afterEach(() => {
  setLanguage("en");
});

describe("run summaries", () => {
  it.each([
    ["3 kopiert", { cancelled: false, noFiles: false, parts: [{ kind: "copied", n: 3 }] }],
    ["2 kopiert, 3 übersprungen", { cancelled: false, noFiles: false, parts: [{ kind: "copied", n: 2 }, { kind: "skipped", n: 3 }] }],
    // the reason is free text: commas and colons in it belong to it
    [
      "abgebrochen — 1 kopiert, 2 Fehler: open /a, b: kaputt",
      { cancelled: true, noFiles: false, parts: [{ kind: "copied", n: 1 }, { kind: "failed", n: 2, reason: "open /a, b: kaputt" }] },
    ],
    ["0 verschoben, 1 übersprungen, 1 Fehler", { cancelled: false, noFiles: false, parts: [{ kind: "moved", n: 0 }, { kind: "skipped", n: 1 }, { kind: "failed", n: 1, reason: "" }] }],
    ["abgebrochen — 0 Dateien", { cancelled: true, noFiles: true, parts: [] }],
    [
      "2 neu, 1 aktualisiert, 2 verschoben, 2 gelöscht, 1 Fehler",
      { cancelled: false, noFiles: false, parts: [{ kind: "new", n: 2 }, { kind: "updated", n: 1 }, { kind: "moved", n: 2 }, { kind: "deleted", n: 2 }, { kind: "failed", n: 1, reason: "" }] },
    ],
  ])("reads %j", (text, summary) => {
    expect(parseSummary(text)).toEqual(summary);
  });

  it.each(["", "kopiert", "3 kopiert,", "3 kopiert, 2 irgendwas", "Es läuft bereits ein Kopiervorgang", "3 copied"])("%j is no summary and stays as it is", (text) => {
    expect(parseSummary(text)).toBeNull();
    expect(summaryText(text)).toBe(text);
  });

  it("words the numbers in the user's language, known reasons included", () => {
    expect(summaryText("abgebrochen — 1 kopiert, 2 übersprungen")).toBe("cancelled — 1 copied, 2 skipped");
    expect(summaryText("1 kopiert, 1 Fehler: keine Berechtigung (permission denied)")).toBe("1 copied, 1 failed: Permission denied.");
    expect(summaryText("0 Dateien")).toBe("no files");
    for (const text of ["3 kopiert, 1 übersprungen, 1 Fehler: Ziel ist schreibgeschützt", "abgebrochen — 0 verschoben", "1 neu, 0 aktualisiert, 0 verschoben, 0 gelöscht"])
      expect(summaryText(text)).not.toMatch(/kopiert|übersprungen|verschoben|Fehler|abgebrochen|neu\b|gelöscht|schreibgeschützt/);
    setLanguage("ja");
    expect(summaryText("2 kopiert, 1 übersprungen")).toBe("2 件コピー、1 件スキップ");
    // an unknown reason is the one thing left in the backend's words
    expect(summaryText("0 kopiert, 1 Fehler: seltsam")).toBe("0 件コピー、1 件失敗：seltsam");
  });
});
