import { describe, expect, it } from "vitest";
import { importSummary, normalColour, parseAutoClose, phaseText, profileNameError, readPhase } from "./model";

describe("settings rules", () => {
  it("brings colours into the editor's normal form", () => {
    const cases: [string, string][] = [
      ["#38496640", "#384966"],
      ["abc", "#aabbcc"],
      ["#ABC", "#AABBCC"],
      [" 1b2636 ", "#1b2636"],
      ["#1b2636", "#1b2636"],
    ];
    for (const [input, out] of cases) expect(normalColour(input), input).toBe(out);
  });

  it("refuses built-in and taken profile names but lets a profile keep its own", () => {
    const custom = { Mine: {}, Other: {} };
    expect(profileNameError("  ", null, custom)).toBe("err.profileName");
    expect(profileNameError("Orlith", null, custom)).toBe("err.profileBuiltin");
    expect(profileNameError("Pro", "Mine", custom)).toBe("err.profileBuiltin");
    expect(profileNameError("Other", "Mine", custom)).toBe("err.profileExists");
    expect(profileNameError("Mine", "Mine", custom)).toBeNull();
    expect(profileNameError(" New ", null, custom)).toBeNull();
    expect(profileNameError("toString", null, custom)).toBeNull();
  });

  it("takes only whole seconds from 0 to 60 for auto-close", () => {
    const cases: [string, number | null][] = [
      ["0", 0], ["60", 60], [" 5 ", 5], ["75", null], ["-1", null], ["2.5", null], ["", null], ["1e1", null],
    ];
    for (const [text, n] of cases) expect(parseAutoClose(text), text).toBe(n);
  });

  it("tells what an import wrote and which host keys it added or left alone", () => {
    expect(importSummary({ files: -1, hostsAdded: null, hostsKept: null })).toEqual([]);
    expect(importSummary({ files: 0, hostsAdded: [], hostsKept: [] })).toEqual([]);
    expect(importSummary({ files: 2, hostsAdded: ["a.example", "[b]:2222"], hostsKept: ["c"] })).toEqual([
      { key: "settings.importOk", params: { n: "2" } },
      { key: "settings.importHostsAdded", params: { hosts: "a.example, [b]:2222" } },
      { key: "settings.importHostsKept", params: { hosts: "c" } },
    ]);
    expect(importSummary({ files: 0, hostsAdded: [], hostsKept: ["c"] })).toEqual([
      { key: "settings.importHostsKept", params: { hosts: "c" } },
    ]);
  });

  it("names install phases and survives odd payloads", () => {
    expect(phaseText("error", "")).toEqual({ key: "err.generic", params: { msg: "?" } });
    expect(phaseText("fallback", "kein Linux-Asset")).toEqual({ key: "phase.fallback" });
    expect(phaseText("warming", "")).toEqual({ text: "warming" });
    expect(readPhase(null)).toEqual({ phase: "", message: "" });
    expect(readPhase({ phase: "verify", message: 3 })).toEqual({ phase: "verify", message: "" });
  });
});
