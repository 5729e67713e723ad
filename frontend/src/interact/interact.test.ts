import { describe, expect, it } from "vitest";
import { bitsFromOctal, octalFromBits, validOctal } from "./chmod";
import { planCopy, takenItems } from "../copy/conflicts";
import { confirmMessage, deleteKind, deleteReport, deleteUndo, emptyTally, type DeleteTally } from "./deletion";
import { headFolder, resolveDropPoint, type PointHit } from "./droplogic";
import { entriesForFolder } from "../panes/paths";
import { keyAction, type KeyPress, type KeyState } from "./keymap";
import { isArchiveName, isMarkdownName, validEntryName } from "./names";
import { parsePickRequest, patternMatcher, typedPath } from "../workbench/pickfilter";
import { clickSelect, operands, selectAll, type Selection } from "../panes/selection";
import { runSteps, stepDone, UndoStack, type UndoEntry, type UndoOp } from "../model/undo";

describe("selection by click", () => {
  const rows = ["a", "b", "c", "d", "e"];
  const sel = (paths: string[], lastIdx: number): Selection => ({ selPaths: new Set(paths), lastIdx });
  const click = (s: Selection, i: number, shift = false, mod = false) => {
    const r = clickSelect(rows, s, i, { shift, mod });
    return [[...r.selPaths].sort().join(""), r.lastIdx];
  };

  it.each([
    ["plain click selects the row alone", sel(["a", "b"], 0), 3, false, false, ["d", 3]],
    ["Shift spans from the anchor, which stays", sel(["b"], 1), 3, true, false, ["bcd", 1]],
    ["Shift backwards from the anchor", sel(["d"], 3), 0, true, false, ["abcd", 3]],
    ["Shift replaces an earlier selection", sel(["e"], 1), 2, true, false, ["bc", 1]],
    ["Shift+Mod adds the range to it", sel(["e"], 1), 2, true, true, ["bce", 1]],
    ["Shift without an anchor selects the row alone and anchors it", sel([], -1), 2, true, false, ["c", 2]],
    ["Mod toggles a row on and anchors it", sel(["a"], 0), 2, false, true, ["ac", 2]],
    ["Mod toggles a selected row off", sel(["a", "c"], 0), 2, false, true, ["a", 2]],
  ])("%s", (_name, start, i, shift, mod, expected) => {
    expect(click(start, i, shift, mod)).toEqual(expected);
  });

  it("Mod+A selects every row and keeps the anchor; operations fall back to the current entry", () => {
    const all = selectAll(rows, sel(["b"], 1));
    expect([...all.selPaths]).toEqual(rows);
    expect(all.lastIdx).toBe(1);
    const entries = rows.map((path) => ({ path }));
    expect(operands(entries, new Set(["d", "b"]), entries[0]).map((e) => e.path)).toEqual(["b", "d"]);
    expect(operands(entries, new Set(), entries[4])).toEqual([entries[4]]);
    expect(operands(entries, new Set(), null)).toEqual([]);
  });
});

describe("key map", () => {
  const base: KeyState = {
    mac: false,
    inField: false,
    terminalOpen: false,
    viewerOpen: false,
    dialogOpen: false,
    hasTab: true,
    hasPanes: true,
    hasCurrent: true,
    currentIsFile: true,
    tiles: false,
    searching: false,
  };
  const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
    key,
    code: mods.code ?? "",
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  const act = (p: KeyPress, s: Partial<KeyState> = {}) => {
    const a = keyAction(p, { ...base, ...s });
    return a ? Object.values(a).join(":") : null;
  };

  it.each([
    // Anywhere, even in a text field or under a dialog.
    ["Ctrl+` toggles the terminal from a field", press("`", { ctrlKey: true }), { inField: true }, "terminalToggle"],
    ["Ctrl+` by the physical key on another layout", press("^", { ctrlKey: true, code: "Backquote" }), {}, "terminalToggle"],
    ["Ctrl+Alt+` is not the terminal key", press("`", { ctrlKey: true, altKey: true }), {}, null],
    ["Mod+Alt+C copies the current path", press("c", { ctrlKey: true, altKey: true, code: "KeyC" }), { inField: true }, "copyPath"],
    ["Mod+Alt+C without a current entry", press("c", { ctrlKey: true, altKey: true }), { hasCurrent: false }, null],
    ["Mod+= enlarges the listing font", press("=", { ctrlKey: true }), {}, "font:listing:1"],
    ["Mod+_ shrinks it", press("_", { ctrlKey: true, shiftKey: true }), {}, "font:listing:-1"],
    ["Mod+0 resets the terminal font while it is open", press("0", { ctrlKey: true }), { terminalOpen: true }, "font:terminal:0"],
    ["Mod+- in a text field is the field's", press("-", { ctrlKey: true }), { inField: true }, null],
    ["Cmd is Mod on macOS, Ctrl is not", press("+", { ctrlKey: true }), { mac: true }, null],
    ["Cmd+Z undoes on macOS", press("z", { metaKey: true }), { mac: true }, "undo"],
    ["Escape closes the menus", press("Escape"), { dialogOpen: true }, "closeMenus"],
    // The viewer keeps all other keys.
    ["Space closes the viewer", press(" "), { viewerOpen: true }, "viewerClose"],
    ["↓ shows the next file in the viewer", press("ArrowDown"), { viewerOpen: true }, "viewerStep:1"],
    ["← the previous one", press("ArrowLeft"), { viewerOpen: true }, "viewerStep:-1"],
    ["PgDn the next picture", press("PageDown"), { viewerOpen: true }, "viewerStep:1"],
    ["+ zooms in", press("+"), { viewerOpen: true }, "viewer:zoomIn"],
    ["0 fits", press("0"), { viewerOpen: true }, "viewer:fit"],
    ["r rotates", press("r"), { viewerOpen: true }, "viewer:rotate"],
    ["End goes to the last file", press("End"), { viewerOpen: true }, "viewer:last"],
    ["Delete moves the shown file to the trash", press("Delete"), { viewerOpen: true }, "viewer:trash"],
    ["Ctrl+R is not r", press("r", { ctrlKey: true }), { viewerOpen: true }, null],
    ["F8 does nothing under the viewer", press("F8"), { viewerOpen: true }, null],
    // Text fields and the terminal keep the rest.
    ["F8 in a text field", press("F8"), { inField: true }, null],
    ["Mod+Z in a text field is the field's own undo", press("z", { ctrlKey: true }), { inField: true }, null],
    ["Tab with the terminal open", press("Tab"), { terminalOpen: true }, null],
    // The focused pane.
    ["Tab switches panes", press("Tab"), {}, "focusOther"],
    ["Space previews a file", press(" ", { shiftKey: true }), {}, "preview"],
    ["Space on a folder does nothing", press(" "), { currentIsFile: false }, null],
    ["Backspace goes up", press("Backspace"), {}, "parent"],
    ["Mod+↑ goes up", press("ArrowUp", { ctrlKey: true }), {}, "parent"],
    ["Mod+↓ opens", press("ArrowDown", { ctrlKey: true }), {}, "open"],
    ["Enter without a current entry", press("Enter"), { hasCurrent: false }, null],
    ["↓ moves", press("ArrowDown"), {}, "move:ArrowDown"],
    ["Shift+↓ is not a move", press("ArrowDown", { shiftKey: true }), {}, null],
    ["→ moves only in tiles", press("ArrowRight"), {}, null],
    ["→ in tiles", press("ArrowRight"), { tiles: true }, "move:ArrowRight"],
    ["pane keys wait for the dialog", press("ArrowDown"), { dialogOpen: true }, null],
    ["pane keys need panes", press("Enter"), { hasPanes: false }, null],
    // Commands.
    ["Mod+Z undoes under a dialog (the handler decides)", press("z", { ctrlKey: true }), { dialogOpen: true }, "undo"],
    ["Mod+Shift+Z is not undo", press("Z", { ctrlKey: true, shiftKey: true }), {}, null],
    ["Mod+A selects all", press("a", { ctrlKey: true }), {}, "selectAll"],
    ["Mod+I opens the information", press("i", { ctrlKey: true }), {}, "info"],
    ["Mod+I under a dialog", press("i", { ctrlKey: true }), { dialogOpen: true }, null],
    ["F7 makes a folder", press("F7"), {}, "command:mkdir"],
    ["F5 copies", press("F5"), {}, "command:transfer"],
    ["F6 without panes", press("F6"), { hasPanes: false }, null],
    ["F4 without panes still reaches the command", press("F4"), { hasPanes: false }, "command:edit"],
    ["F8 under a dialog stacks nothing", press("F8"), { dialogOpen: true }, null],
    ["Delete deletes nothing", press("Delete"), {}, null],
    ["F6 is batch rename", press("F6"), {}, "command:airename"],
    ["Shift+F6 moves to the other pane", press("F6", { shiftKey: true }), {}, "command:move"],
    ["Shift+F6 without panes", press("F6", { shiftKey: true }), { hasPanes: false }, null],
    // Quick search: printable keys type a name and run nothing else.
    ["a letter searches", press("r"), {}, "search:r"],
    ["a capital searches", press("R", { shiftKey: true }), {}, "search:R"],
    ["a digit searches, not the font", press("0"), {}, "search:0"],
    ["Ctrl+letter is no search", press("r", { ctrlKey: true }), {}, null],
    ["Alt+letter is no search", press("r", { altKey: true }), {}, null],
    ["letters under a dialog", press("r"), { dialogOpen: true }, null],
    ["letters in a text field", press("r"), { inField: true }, null],
    ["Space while searching is part of the name", press(" "), { searching: true }, "search: "],
    ["Backspace while searching still goes up", press("Backspace"), { searching: true }, "parent"],
  ])("%s", (_name, p, s, expected) => {
    expect(act(p, s)).toBe(expected);
  });
});

describe("undo stack", () => {
  const entry = (label: string, ops: UndoOp[] = [{ k: "rmdir", path: `/x/${label}` }], extra: Partial<UndoEntry> = {}): UndoEntry => ({
    label,
    tab: null,
    sides: ["local"],
    local: true,
    connID: "",
    quietMissing: false,
    ops,
    ...extra,
  });

  it("keeps the newest 30 and ignores entries with nothing to undo", () => {
    const stack = new UndoStack();
    for (let i = 1; i <= 31; i++) stack.push(entry(String(i)));
    stack.push(entry("empty", []));
    expect(stack.size).toBe(30);
    expect(stack.peek()?.label).toBe("31");
    const labels: string[] = [];
    for (let e = stack.pop(); e; e = stack.pop()) labels.push(e.label);
    expect(labels[labels.length - 1]).toBe("2");
    stack.push(entry("blocked", [], { blocked: "undo.gone" }));
    expect(stack.size).toBe(1);
  });

  it.each([
    ["", false, true],
    ["missing", true, true],
    ["missing", false, false],
    ["exists", true, false],
    ["notempty", true, false],
    ["notrash", false, false],
    ["nicht verbunden", false, false],
  ])("answer %j with quietMissing %s counts as done: %s", (answer, quiet, done) => {
    expect(stepDone(answer, quiet)).toBe(done);
  });

  it("runs the steps newest first, goes on after failures and counts the skipped ones", async () => {
    const seen: string[] = [];
    const answers: Record<string, string | Error> = { "/a": "", "/b": new Error("denied"), "/c": "exists", "/d": "missing" };
    const ops: UndoOp[] = ["/a", "/b", "/c", "/d"].map((p) => ({ k: "move", from: p, to: p + ".orig" }));
    const skipped = await runSteps(entry("m", ops, { quietMissing: true }), async (op) => {
      const from = (op as { from: string }).from;
      seen.push(from);
      const a = answers[from];
      if (a instanceof Error) throw a;
      return a;
    });
    expect(seen).toEqual(["/d", "/c", "/b", "/a"]);
    expect(skipped).toBe(2);
  });
});

describe("permissions", () => {
  it.each([
    ["0755", 0o755],
    ["644", 0o644],
    ["4755", 0o755],
    ["75", null],
    ["0758", null],
    ["07555", null],
  ])("field %j sets the boxes to %s", (text, bits) => {
    expect(bitsFromOctal(text)).toBe(bits);
  });

  it("writes the boxes back with the special digit the field showed", () => {
    expect(octalFromBits(0o640)).toBe("0640");
    expect(octalFromBits(0o007, "0755")).toBe("0007");
    expect(octalFromBits(0, "0644")).toBe("0000");
    // a sticky shared folder stays sticky when a box changes
    expect(octalFromBits(0o775, "1777")).toBe("1775");
    expect(octalFromBits(0o755, "4755")).toBe("4755");
    // while the field holds fewer digits there is no special digit to keep
    expect(octalFromBits(0o644, "64")).toBe("0644");
    expect(["7", "0755", "4755"].map(validOctal)).toEqual([true, true, true]);
    expect(["", "8", "-1", "0x1ff", "07555"].map(validOctal)).toEqual([false, false, false, false, false]);
  });
});

describe("copy conflicts", () => {
  const items = ["/src/a.txt", "/src/B.txt", "/src/dir"];

  it("finds taken names, folding case only where the target ignores it", () => {
    expect(takenItems(items, ["a.txt", "b.txt", "other"], false)).toEqual(["/src/a.txt"]);
    expect(takenItems(items, ["a.txt", "b.txt", "other"], true)).toEqual(["/src/a.txt", "/src/B.txt"]);
    // A name in decomposed form is the same name.
    expect(takenItems(["/s/cafe\u0301"], ["caf\u00e9"], false)).toEqual(["/s/cafe\u0301"]);
    expect(takenItems(items, [], true)).toEqual([]);
  });

  it.each([
    ["keep copies only new names", ["/src/a.txt"], "merge", ["/src/B.txt", "/src/dir"], ["/src/a.txt"], ["/src/B.txt", "/src/dir"]],
    ["replace copies everything", ["/src/a.txt"], "replace", items, [], ["/src/B.txt", "/src/dir"]],
    ["keep with every name taken copies nothing", items, "merge", [], items, []],
    ["an unlistable target knows nothing fresh", null, "replace", items, [], []],
  ] as const)("%s", (_name, taken, mode, copy, skipped, fresh) => {
    expect(planCopy(items, taken, mode)).toEqual({ copy, skipped, fresh });
  });
});

describe("delete", () => {
  const tally = (t: Partial<DeleteTally>): DeleteTally => ({ ...emptyTally(1), ...t });
  const move: UndoOp = { k: "move", from: "/h/.local/share/Trash/files/a", to: "/h/a" };

  it("picks the kind and the question by side, network and count", () => {
    expect([deleteKind(true, false), deleteKind(true, true), deleteKind(false, false)]).toEqual(["trash", "deleteNet", "deleteServer"]);
    expect(confirmMessage("trash", ["a"])).toEqual({ key: "confirm.trash", params: { name: "a" } });
    expect(confirmMessage("deleteServer", ["a", "b"])).toEqual({ key: "confirm.deleteServerMany", params: { n: 2 } });
  });

  it.each([
    ["one trashed", "trash", tally({ done: 1, moves: [move] }), "status.trashed", {}],
    ["three, one failing", "trash", tally({ total: 3, done: 2, lastError: "SHFileOperation 0x78" }), "status.deleteFail", { done: 2, total: 3, msg: "SHFileOperation 0x78" }],
    ["no trash, permanent delete declined", "trash", tally({ aside: 1, kept: 1 }), "status.deleteKept", { done: 0, total: 1, kept: 1 }],
    ["two trashed, one kept", "trash", tally({ total: 3, done: 2, aside: 1, kept: 1 }), "status.deleteKept", { done: 2, total: 3, kept: 1 }],
    ["no trash, permanent delete confirmed", "trash", tally({ total: 2, done: 2, aside: 2 }), "status.deletedN", { n: 2 }],
    ["network drive", "deleteNet", tally({ done: 1 }), "status.deleted", {}],
    ["server, two", "deleteServer", tally({ total: 2, done: 2 }), "status.deletedN", { n: 2 }],
  ] as const)("reports %s", (_name, kind, t, key, params) => {
    const r = deleteReport(t, kind);
    expect([r.key, r.params]).toEqual([key, params]);
  });

  it.each([
    ["trash moves are undone", "trash", tally({ done: 1, moves: [move] }), { ops: [move] }],
    ["trash without recorded moves points to the system's trash", "trash", tally({ done: 1 }), { blocked: "undo.fromTrash" }],
    ["after the no-trash question it is gone", "trash", tally({ done: 1, aside: 1 }), { blocked: "undo.gone" }],
    ["network deletes are gone", "deleteNet", tally({ done: 1 }), { blocked: "undo.gone" }],
    ["nothing deleted records nothing", "trash", tally({ aside: 1, kept: 1 }), null],
  ] as const)("%s", (_name, kind, t, expected) => {
    const u = deleteUndo(t, kind);
    if (expected === null) expect(u).toBeNull();
    else expect(u).toMatchObject(expected);
  });
});

describe("drops", () => {
  const W = 1000;
  const H = 600;
  // Left pane 200..600, right pane 600..1000, heads in the top 40 px, sidebar 0..200.
  const layout = (x: number, y: number): PointHit => ({
    side: x >= 600 ? "remote" : x >= 200 ? "local" : null,
    head: x >= 200 && y < 40,
    sidebar: x < 200,
  });

  it.each([
    ["a pane in page pixels", 700, 300, 1, { side: "remote", head: false }],
    ["device pixels on a scaled screen", 1400, 600, 2, { side: "remote", head: false }],
    ["the scaled point wins when both are inside", 900, 500, 2, { side: "local", head: false }],
    ["a pane head", 300, 20, 1, { side: "local", head: true }],
    ["the sidebar takes its own drops", 100, 300, 1, null],
    ["outside the window: the half decides", 1600, 300, 1, { side: "remote", head: false }],
    ["left half outside every pane", -5, 300, 1, { side: "local", head: false }],
  ] as const)("%s", (_name, x, y, scale, expected) => {
    expect(resolveDropPoint(x, y, scale, W, H, layout)).toEqual(expected);
  });

  it("never drops a folder into itself or below itself", () => {
    const dragged = [
      { path: "/h/a", isDir: true },
      { path: "/h/ab", isDir: true },
      { path: "/h/f.txt", isDir: false },
    ];
    expect(entriesForFolder(dragged, "/h/a", true).map((e) => e.path)).toEqual(["/h/ab", "/h/f.txt"]);
    expect(entriesForFolder(dragged, "/h/a/sub/deeper", true).map((e) => e.path)).toEqual(["/h/ab", "/h/f.txt"]);
    expect(entriesForFolder([dragged[0]], "/h/a/x", true)).toEqual([]);
    expect(entriesForFolder(dragged, "/h/a", false)).toHaveLength(3);
    expect(entriesForFolder([{ path: "C:\\d\\a" }], "C:\\d\\a\\s", true)).toEqual([]);
  });

  it("a head shows the first entry's folder", () => {
    expect(headFolder({ path: "/h/a", isDir: true })).toBe("/h/a");
    expect(headFolder({ path: "/h/a/f.txt", isDir: false })).toBe("/h/a");
    expect(headFolder(undefined)).toBeNull();
  });
});

describe("names", () => {
  it("recognises archives and Markdown in any case", () => {
    expect(["a.zip", "b.TAR", "c.tar.gz", "d.TGZ"].every(isArchiveName)).toBe(true);
    expect(["e.tar.xz", "f.TXZ", "g.tar.bz2", "h.tbz2", "i.tar.zst", "j.7z", "k.jar", "l.cpio", "m.ISO"].every(isArchiveName)).toBe(true);
    expect(["a.gz", "zip", "a.rar", "a.bz2", "a.xz"].some(isArchiveName)).toBe(false);
    expect(["a.md", "b.Markdown", "c.mdown", "d.MKD"].every(isMarkdownName)).toBe(true);
    expect(isMarkdownName("a.mdx")).toBe(false);
  });

  it.each([
    ["report.txt", true],
    ["a b", true],
    ["..a", true],
    ["a\\b", false],
    ["a/b", false],
    ["a\0b", false],
    ["..", false],
    [".", false],
    ["", false],
  ])("%j is a valid name: %s", (name, ok) => {
    expect(validEntryName(name)).toBe(ok);
  });
});

describe("chooser", () => {
  it("reads a pick request and drops malformed filters", () => {
    expect(
      parsePickRequest({ id: 3, kind: "open", title: "WinSCP.ini auswählen", name: "", filters: [{ label: "INI", pattern: "*.ini" }, null, { label: "x" }] }),
    ).toEqual({ id: 3, kind: "open", title: "WinSCP.ini auswählen", name: "", filters: [{ label: "INI", pattern: "*.ini" }] });
    expect(parsePickRequest({ id: "3" })).toBeNull();
    expect(parsePickRequest(null)).toBeNull();
    expect(parsePickRequest({ id: 1, kind: "bogus" })?.kind).toBe("open");
  });

  it.each([
    ["*.ini", "WinSCP.INI", true],
    ["*.ini", "winscp.ini.bak", false],
    ["*.*", "Makefile", true],
    ["*.md;*.txt", "a.txt", true],
    ["*.md *.txt", "a.json", false],
    ["report-?.csv", "report-1.csv", true],
    ["a+b(1).txt", "a+b(1).txt", true],
  ])("pattern %j takes %j: %s", (pattern, name, ok) => {
    expect(patternMatcher(pattern)(name)).toBe(ok);
  });

  it("joins a typed name onto the folder unless it is a path", () => {
    expect(typedPath("/h/docs/", "a.txt")).toBe("/h/docs/a.txt");
    expect(typedPath("/", "a.txt")).toBe("/a.txt");
    expect(typedPath("/h", "/etc/x")).toBe("/etc/x");
    expect(typedPath("C:\\Users", "D:\\x")).toBe("D:\\x");
    expect(typedPath("/h", "  ")).toBe("");
  });
});
