import { describe, expect, it, vi } from "vitest";
import { EventBus } from "../model/events";
import { debounce } from "./debounce";
import { DialogQueue } from "./dialogs";
import { connectFailureKey, errorText, isUnknownMethod } from "./errortext";
import { BackendError } from "../bridge/protocol";
import { LatestOnly } from "./latest";
import { placeMenu } from "./menuplace";
import { parseSavedTabs, serializeSavedTabs } from "../model/savedtabs";
import { DEFAULT_UI, parseUiSettings, serializeUiSettings, stepFileFont } from "../model/uisettings";

describe("UiSettings", () => {
  it.each([
    ['{"term":31,"file":9,"dialogHide":61}', {}],
    ['{"term":8,"file":22,"dialogHide":60}', { term: 8, file: 22, dialogHide: 60 }],
    ['{"term":"14","file":null,"hideHidden":"yes","sidebar":0}', {}],
    ['{"hideHidden":true,"thumbsGlobal":true,"sidebar":false}', { hideHidden: true, thumbsGlobal: true, sidebar: false }],
    ['{"file":16,"term":99}', { file: 16 }],
    ["[1,2]", {}],
    ["{broken", {}],
    ["", {}],
  ])("%s", (text, changed) => {
    expect(parseUiSettings(text)).toEqual({ ...DEFAULT_UI, ...changed });
  });

  it("round-trips all six keys", () => {
    const s = { term: 20, file: 15, dialogHide: 5, hideHidden: true, thumbsGlobal: false, sidebar: false };
    expect(parseUiSettings(serializeUiSettings(s))).toEqual(s);
    expect(Object.keys(JSON.parse(serializeUiSettings(s))).sort()).toEqual(Object.keys(DEFAULT_UI).sort());
  });

  it("keeps the listing font within 10..22; 0 resets", () => {
    expect(stepFileFont(22, 1)).toBe(22);
    expect(stepFileFont(10, -1)).toBe(10);
    expect(stepFileFont(15, 0)).toBe(12);
    expect(stepFileFont(12, 1)).toBe(13);
  });
});

describe("saved tabs", () => {
  it("reads local and session elements and skips what is unusable", () => {
    const text = JSON.stringify([
      { local: true, sessionId: "", localDir: "/a", remoteDir: "/b", follow: true },
      { local: false, sessionId: "s1", localDir: "/c", remoteDir: "/srv", follow: true },
      { local: false, sessionId: "", localDir: "/x" },
      "junk",
      null,
      { localDir: "/only-left" },
    ]);
    expect(parseSavedTabs(text)).toEqual([
      { local: true, sessionId: "", localDir: "/a", remoteDir: "/b", follow: true },
      { local: false, sessionId: "s1", localDir: "/c", remoteDir: "/srv", follow: false },
      { local: true, sessionId: "", localDir: "/only-left", remoteDir: "", follow: false },
    ]);
  });

  it.each(["", "{not json", '{"local":true}', "42"])("restores nothing from %j", (text) => {
    expect(parseSavedTabs(text)).toEqual([]);
  });

  it("round-trips", () => {
    const tabs = [{ local: true, sessionId: "", localDir: "/a", remoteDir: "/b", follow: true }];
    expect(parseSavedTabs(serializeSavedTabs(tabs))).toEqual(tabs);
  });
});

describe("menu placement", () => {
  it.each([
    // x, y, w, h → left, top (window 800 × 600, margin 6)
    [100, 100, 200, 150, 100, 100],
    [790, 590, 200, 150, 594, 444],
    [600, 100, 194, 150, 600, 100], // exactly 6 px from the right edge
    [601, 100, 194, 150, 600, 100],
    [10, 10, 900, 700, 0, 0], // larger than the window: top-left corner
  ])("at (%d,%d) a %d×%d menu goes to (%d,%d)", (x, y, w, h, left, top) => {
    expect(placeMenu(x, y, w, h, 800, 600)).toEqual({ left, top });
  });
});

describe("stale answers", () => {
  it("only the newest request of a pane applies, whatever order the answers come in", async () => {
    const guard = new LatestOnly();
    let shown = "";
    const resolvers: Record<string, () => void> = {};
    const list = async (folder: string) => {
      const isLatest = guard.begin();
      await new Promise<void>((r) => (resolvers[folder] = r));
      if (isLatest()) shown = folder;
    };
    const a = list("/slow");
    const b = list("/fast");
    resolvers["/fast"]();
    await b;
    resolvers["/slow"]();
    await a;
    expect(shown).toBe("/fast");
    const c = list("/again");
    resolvers["/again"]();
    await c;
    expect(shown).toBe("/again");
  });
});

describe("error texts", () => {
  const tr = (key: string) => `«${key}»`;
  it.each([
    ["Error:   open /x: No such file", "open /x: No such file"],
    ["kopieren: copy.err.sameFile", "«copy.err.sameFile»"],
    ["copy.err.intoItself", "«copy.err.intoItself»"],
    ["cmp.err.twoFolders", "cmp.err.twoFolders"],
    ["Zugriff verweigert", "Zugriff verweigert"],
    ["kein gültiges XML: /p.ffs_gui: Error parsing end tag (Byte 41)", "«sync.badXml»"],
  ])("%j → %j", (raw, shown) => {
    expect(errorText(raw, tr)).toBe(shown);
  });

  it("words a failure by its code, the backend's text being the last resort", () => {
    expect(errorText(new BackendError("rename /a /b: Ziel existiert bereits", "exists"), tr)).toBe("«code.exists»");
    expect(errorText(new BackendError("Verbindung zum Programm getrennt", "disconnected"), tr)).toBe("«code.disconnected»");
    // a code this page does not know leaves the text
    expect(errorText(new BackendError("etwas Neues", "future"), tr)).toBe("etwas Neues");
    // renames that still come without a code
    expect(errorText("rename /a /b: Ziel existiert bereits", tr)).toBe("«code.exists»");
    expect(errorText("rename /a /b: File exists", tr)).toBe("«code.exists»");
    // "copy.err." in the text wins over the code
    expect(errorText(new BackendError("copy.err.sameFile", "sameFile"), tr)).toBe("«copy.err.sameFile»");
  });

  it.each([
    ["Verbindung fehlgeschlagen: Anmeldung abgelehnt (Access denied)", "conn.authDenied", "Access denied"],
    ["Verbindung fehlgeschlagen: Timeout connecting to 10.0.0.9", "conn.failed", "Timeout connecting to 10.0.0.9"],
    ["Verbindung fehlgeschlagen: Host-Schlüssel hat sich geändert", "conn.keyUnconfirmed", ""],
    ["SFTP-Start fehlgeschlagen: subsystem request failed", "conn.sftpFailed", "subsystem request failed"],
    ["Passphrase falsch: Schlüssel lässt sich nicht entschlüsseln", "conn.badPassphrase", ""],
    ["Zugriff verweigert", null, null],
  ])("login failure %j", (text, key, reason) => {
    expect(connectFailureKey(text)).toEqual(key === null ? null : { key, reason });
  });

  it("recognises the bridge's unknown-method answer", () => {
    expect(isUnknownMethod(new BackendError("unknown", "unknownMethod"))).toBe(true);
    expect(isUnknownMethod('unbekannte Methode "ListSessions"')).toBe(true);
    expect(isUnknownMethod("open /x: unbekannte Methode")).toBe(false);
  });
});

describe("debounce", () => {
  it("coalesces a burst into one run, and flush runs a pending call once", () => {
    vi.useFakeTimers();
    try {
      let runs = 0;
      const save = debounce(() => runs++, 400);
      save();
      vi.advanceTimersByTime(300);
      save();
      vi.advanceTimersByTime(300);
      expect(runs).toBe(0);
      vi.advanceTimersByTime(100);
      expect(runs).toBe(1);
      save();
      save.flush();
      save.flush();
      vi.advanceTimersByTime(1000);
      expect(runs).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("dialog queue", () => {
  /** A question whose dialog stays on screen until the test answers it. */
  function harness() {
    const queue = new DialogQueue();
    const shown: string[] = [];
    const answer = new Map<string, (yes: boolean) => void>();
    const ask = (text: string) =>
      queue.inTurn(() => {
        shown.push(text);
        return new Promise<boolean>((resolve) => answer.set(text, resolve));
      });
    return { queue, shown, answer, ask };
  }
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it("shows one question at a time, and an OK answers only the question on screen", async () => {
    const { shown, answer, ask } = harness();
    // A second delete asks while the first one's trash call runs; the first
    // one's permanent-delete question comes while that is still open.
    const second = ask("Move b.txt to the trash?");
    const first = ask("Delete a.txt permanently?");
    let firstAnswered = false;
    void first.then(() => (firstAnswered = true));
    await settle();
    expect(shown).toEqual(["Move b.txt to the trash?"]);

    answer.get("Move b.txt to the trash?")!(true);
    expect(await second).toBe(true);
    await settle();
    expect(firstAnswered).toBe(false);
    expect(shown).toEqual(["Move b.txt to the trash?", "Delete a.txt permanently?"]);

    answer.get("Delete a.txt permanently?")!(false);
    expect(await first).toBe(false);
  });

  it("goes on after a question that failed", async () => {
    const { queue, shown, answer, ask } = harness();
    const broken = queue.inTurn<boolean>(() => Promise.reject(new Error("dialog missing")));
    const next = ask("Delete?");
    await expect(broken).rejects.toThrow("dialog missing");
    await settle();
    expect(shown).toEqual(["Delete?"]);
    answer.get("Delete?")!(true);
    expect(await next).toBe(true);
  });
});

describe("event bus", () => {
  it("tells every listener in order, survives a failing one, and forgets a removed one", () => {
    const bus = new EventBus<{ "tabs:changed": void; "favs:changed": readonly string[] }>();
    const heard: string[] = [];
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      const off = bus.on("favs:changed", (favs) => heard.push(`a:${favs.join()}`));
      bus.on("favs:changed", () => {
        throw new Error("broken listener");
      });
      bus.on("favs:changed", (favs) => heard.push(`c:${favs.join()}`));
      bus.emit("favs:changed", ["/x"]);
      off();
      bus.emit("favs:changed", ["/y"]);
      bus.emit("tabs:changed");
      expect(heard).toEqual(["a:/x", "c:/x", "c:/y"]);
      expect(error).toHaveBeenCalledTimes(2);
    } finally {
      error.mockRestore();
    }
  });
});
