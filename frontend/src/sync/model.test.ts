import { describe, expect, it } from "vitest";
import {
  actionRow,
  codePath,
  filterSkipped,
  formToParams,
  formToPlan,
  migratePlan,
  parsePlans,
  planToForm,
  renamePlan,
  splitPatterns,
  upsertPlan,
  type SyncPlan,
} from "./model";

const plan = (name: string, extra: Partial<SyncPlan> = {}): SyncPlan => ({ ...formToPlan(planToForm({}), name), ...extra });

describe("sync form", () => {
  it("reads the lists and the size the way the backend wants them", () => {
    const form = { ...planToForm({}), exclude: " a, b\n\n Cafe\u0301 ,", include: "Docs\r\nMusic", maxSize: "12.7" };
    const p = formToParams({ ...form, dir: "sl", srcPath: " /srv ", dstPath: "~/x " }, "s1");
    expect(p).toMatchObject({ connID: "s1", srcSide: "server", srcPath: "/srv", dstPath: "~/x", maxSizeMB: 12 });
    expect(p.exclude).toEqual(["a", "b", "Caf\u00e9"]);
    expect(p.include).toEqual(["Docs", "Music"]);
    expect(formToParams({ ...form, dir: "ll" }, "s1").connID).toBe("");
    expect(formToParams({ ...form, maxSize: "-3" }, "").maxSizeMB).toBe(0);
    expect(splitPatterns(" , \n")).toEqual([]);
  });

  it("fills defaults for missing plan fields", () => {
    expect(planToForm({ dir: "xx", mode: "mirror", detectMoves: false, exclude: ["a", 3 as unknown as string] })).toMatchObject({
      dir: "ll",
      mode: "mirror",
      compare: "datesize",
      detectMoves: false,
      deletePolicy: "trash",
      exclude: "a",
      maxSize: "0",
    });
  });
});

describe("plans", () => {
  it("brings old pattern syntax up to version 2 once", () => {
    const old: Partial<SyncPlan> = { name: "p", exclude: ["build/bin", "node_modules", "/Music", " a/b/ "] };
    expect(migratePlan(old)).toBe(true);
    expect(old.exclude).toEqual(["/build/bin", "node_modules", "/Music", "/a/b/"]);
    expect(migratePlan(old)).toBe(false);
    const { plans, migrated } = parsePlans(JSON.stringify([{ name: "x", exclude: ["a/b"] }, { name: "y", patternVer: 2, exclude: ["a/b"] }, 7]));
    expect(migrated).toBe(true);
    expect(plans.map((p) => p.exclude)).toEqual([["/a/b"], ["a/b"]]);
    expect(parsePlans("not json")).toEqual({ plans: [], migrated: false });
  });

  it("keeps names unique", () => {
    const list = [plan("A"), plan("B")];
    expect(upsertPlan(list, plan("A", { mode: "mirror" })).map((p) => [p.name, p.mode])).toEqual([
      ["A", "mirror"],
      ["B", "update"],
    ]);
    expect(upsertPlan(list, plan("C")).length).toBe(3);
    expect(renamePlan(list, "A", "B")).toBeNull();
    expect(renamePlan(list, "A", "Z")?.map((p) => p.name)).toEqual(["Z", "B"]);
  });
});

describe("texts", () => {
  it("finds the path of a coded error", () => {
    expect(codePath("no-read|/mnt/x|not a directory", "no-read")).toBe("/mnt/x");
    expect(codePath("SyncApply: no-write|D:\\b|denied", "no-write")).toBe("D:\\b");
    expect(codePath("other", "no-read")).toBeNull();
  });

  it("draws preview rows and filters the skipped list", () => {
    expect(actionRow({ rel: "b/x", from: "a/x", action: "move" })).toEqual({ icon: "↦", path: "a/x → b/x", cls: "a-move" });
    expect(actionRow({ rel: "d", action: "mkdir" }).icon).toBe("📁");
    const items = [
      { rel: "a/Secret", reason: "Permission denied" },
      { rel: "b", reason: "gone" },
    ];
    expect(filterSkipped(items, "SECRET")).toHaveLength(1);
    expect(filterSkipped(items, "denied")).toHaveLength(1);
    expect(filterSkipped(items, " ")).toHaveLength(2);
  });
});
