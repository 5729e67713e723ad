import { afterEach, describe, expect, it } from "vitest";
import { en } from "./en";
import {
  formatCount,
  getDictionary,
  languages,
  registerDictionary,
  setCommandKey,
  setLanguage,
  translate,
  translatePage,
} from "./index";

afterEach(() => {
  setLanguage("en");
});

const placeholders = (text: string): string[] =>
  [...new Set(Array.from(text.matchAll(/\{(\w+)\}/g), (m) => m[1]))].sort();

describe("translate", () => {
  it("falls back from the language to English to the key", () => {
    registerDictionary("zz", { "status.ready": "Zz ready", "status.saved": "" });
    expect(setLanguage("zz")).toBe(true);
    expect(translate("status.ready")).toBe("Zz ready");
    // missing and empty entries both show English
    expect(translate("sync.run")).toBe(en["sync.run"]);
    expect(translate("status.saved")).toBe(en["status.saved"]);
    expect(translate("no.such.key")).toBe("no.such.key");
    // never an inherited property of the dictionary object
    expect(translate("constructor")).toBe("constructor");
  });

  it("ignores a language without a dictionary", () => {
    setLanguage("de");
    expect(setLanguage("xx")).toBe(false);
    expect(translate("status.ready")).toBe("Bereit.");
  });

  it("substitutes in one pass and inserts values literally", () => {
    expect(translate("copy.running", { done: "{total}", total: 10 })).toBe(
      "Copying… {total}/10",
    );
    expect(translate("status.copiedOne", { name: "a$&b$1" })).toBe("Copied: a$&b$1");
    expect(translate("undo.lblCopy", { n: 0 })).toBe("Copy (0)");
  });

  it("keeps placeholders that have no parameter", () => {
    expect(translate("err.needPattern")).toBe("Please enter a pattern, e.g. {name}_{n}");
    expect(translate("err.needPattern", {})).toContain("{name}_{n}");
    expect(translate("copy.running", { done: 3 })).toBe("Copying… 3/{total}");
  });

  it("fills copy.running in Japanese", () => {
    setLanguage("ja");
    const text = translate("copy.running", { done: 3, total: 10 });
    expect(text).not.toMatch(/\{(done|total)\}/);
    expect(text).toMatch(/3\D+10/);
    if (getDictionary("ja")?.["copy.running"]) {
      expect(text).not.toBe("Copying… 3/10");
    }
  });

  it("writes the command key as Ctrl except on macOS", () => {
    registerDictionary("zz", { "act.textBigger": "Bigger (⌘+)", "sync.savePlanBtn": "Save (⌘S) · Save as (⇧⌘S)" });
    setLanguage("zz");
    try {
      setCommandKey(false);
      expect(translate("act.textBigger")).toBe("Bigger (Ctrl++)");
      expect(translate("sync.savePlanBtn")).toBe("Save (Ctrl+S) · Save as (Ctrl+Shift+S)");
      setCommandKey(true);
      expect(translate("act.textBigger")).toBe("Bigger (⌘+)");
    } finally {
      setCommandKey(false);
    }
  });

  it("has the German ready message", () => {
    setLanguage("de");
    expect(translate("status.ready")).toBe("Bereit.");
  });
});

describe("dictionary parity", () => {
  it.each(languages.map((l) => l.code))("%s has every key with the same placeholders", (code) => {
    const dict = getDictionary(code) ?? {};
    const problems: string[] = [];
    for (const key of Object.keys(en)) {
      if (!(key in dict)) problems.push(`missing ${key}`);
      else if (placeholders(dict[key]).join() !== placeholders(en[key]).join())
        problems.push(`placeholders differ: ${key}`);
    }
    for (const key of Object.keys(dict)) if (!(key in en)) problems.push(`extra ${key}`);
    const shown = problems.length > 12
      ? [...problems.slice(0, 12), `… and ${problems.length - 12} more`]
      : problems;
    expect(shown).toEqual([]);
  });
});

describe("translatePage", () => {
  // Just enough of an element for the bindings.
  function fakeElement(attrs: Record<string, string>) {
    const el = {
      attrs: { ...attrs },
      textContent: "",
      innerHTML: "",
      getAttribute: (n: string) => el.attrs[n] ?? null,
      setAttribute: (n: string, v: string) => void (el.attrs[n] = v),
      matches: () => Object.keys(el.attrs).some((n) => n.startsWith("data-i18n")),
      querySelectorAll: () => children,
    };
    const children: unknown[] = [];
    return { el, children };
  }

  it("fills text, tooltip and placeholder, root included, and never markup", () => {
    setLanguage("de");
    const { el: root, children } = fakeElement({ "data-i18n-title": "tab.close" });
    const text = fakeElement({ "data-i18n": "status.ready" }).el;
    const ph = fakeElement({ "data-i18n-ph": "sync.exclSearch" }).el;
    const html = fakeElement({ "data-i18n-html": "status.ready" }).el;
    children.push(text, ph, html);

    translatePage(root as unknown as ParentNode);

    expect(root.attrs.title).toBe("Tab schließen");
    expect(text.textContent).toBe("Bereit.");
    expect(ph.attrs.placeholder).toBe("Ausschlüsse filtern…");
    expect(html.innerHTML).toBe("");
    expect(html.textContent).toBe("");
  });
});

it("groups counts by the system locale, not the chosen language", () => {
  setLanguage("de");
  expect(formatCount(1234567)).toBe(new Intl.NumberFormat(undefined).format(1234567));
});
