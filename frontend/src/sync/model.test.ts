import { describe, expect, it } from "vitest";
import {
  actionRow,
  codePath,
  countsOf,
  filterSkipped,
  formToParams,
  formToPlan,
  massDeletion,
  migratePlan,
  parsePlans,
  planToForm,
  PlanHolder,
  previewRows,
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

describe("the plan that runs", () => {
  const params = (dstPath: string, exclude: string[] = []) =>
    formToParams({ ...planToForm({}), mode: "mirror", srcPath: "/src", dstPath, exclude: exclude.join("\n") }, "");
  const del = { rel: "x.tmp", action: "delete" };

  it("is the plan shown, with the parameters the compare ran with", () => {
    const holder = new PlanHolder();
    const sent = params("/backup");
    const answer = holder.begin(sent);
    sent.dstPath = "/elsewhere"; // the caller's object changing later changes nothing
    expect(answer([del])).toBe(true);
    expect(holder.plan()).toEqual({ params: params("/backup"), actions: [del] });
  });

  it("is dropped by an edit during the compare or after it", () => {
    const holder = new PlanHolder();
    const answer = holder.begin(params("/backup"));
    holder.edit(); // a new target and an exclude while the scan runs
    expect(answer([del])).toBe(false);
    expect(holder.plan()).toBeNull();

    const again = holder.begin(params("/backup"));
    expect(again([del])).toBe(true);
    holder.edit();
    expect(holder.plan()).toBeNull();
    // An older compare answering late does not bring its plan back.
    const late = holder.begin(params("/a"));
    const latest = holder.begin(params("/b"));
    expect(late([del])).toBe(false);
    expect(latest([])).toBe(true);
    expect(holder.plan()).toBeNull(); // nothing to run
  });
});

describe("preview", () => {
  it("shows conflicts and deletions first and caps only the other rows", () => {
    const news = Array.from({ length: 5 }, (_, i) => ({ rel: `n${i}`, action: "new" }));
    const actions = [
      ...news,
      { rel: "d1", action: "delete" },
      { rel: "c1", action: "conflict", reason: "dstNewer" },
      { rel: "d2", action: "delete" },
    ];
    const shown = previewRows(actions, 4);
    expect(shown.rows.map((a) => a.rel)).toEqual(["c1", "d1", "d2", "n0"]);
    expect(shown.more).toBe(4);
    // Deletions beyond the cap are still all shown.
    const many = Array.from({ length: 6 }, (_, i) => ({ rel: `d${i}`, action: "delete" }));
    expect(previewRows([...news, ...many], 3)).toEqual({ rows: many, more: 5 });
    expect(actionRow({ rel: "c1", action: "conflict" }).cls).toBe("a-conflict");
  });
});

describe("mass deletion", () => {
  const counts = (same: number) => ({ ...countsOf({}), sameCount: same });
  const deletes = (n: number) => Array.from({ length: n }, (_, i) => ({ rel: `f${i}`, action: "delete" }));
  it.each([
    ["half of the destination is not more than half", 10, 10, 0],
    ["more than half asks", 11, 10, 11],
    ["a few among many pass", 1000, 100000, 0],
    ["more than 1,000 always asks", 1001, 100000, 1001],
  ])("%s", (_what, n, same, asked) => {
    expect(massDeletion(deletes(n), counts(same))).toBe(asked);
  });
  it("counts files, not folders", () => {
    expect(massDeletion([{ rel: "d", action: "delete", isDir: true }], counts(0))).toBe(0);
  });
});
