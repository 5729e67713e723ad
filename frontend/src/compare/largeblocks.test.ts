import { describe, expect, it } from "vitest";
import { blockOf, copyBlock, copyText, navigate, sidesOf, visibleRows, type Row } from "./diffmodel";
import { assemble, type Segment } from "./mergemodel";

// Blocks far past the number of arguments a call can take (about 120,000 in the
// page's engine): nothing in the diff or merge logic may spread them into a call.
const N = 300_000;

const lines = (prefix: string, n = N) => Array.from({ length: n }, (_, i) => `${prefix}${i}`);

// Large on purpose: a loaded machine may take a while, which is not what is tested.
describe("blocks of 300,000 lines", { timeout: 60_000 }, () => {
  // One same line, a block where every left line pairs with a right one, one
  // same line: the shape of a file whose body was rewritten.
  const L = ["top", ...lines("l"), "end"];
  const R = ["top", ...lines("r"), "end"];
  const rows: Row[] = [{ kind: "same", lNum: 1, rNum: 1, left: "top", right: "top" }];
  for (let i = 0; i < N; i++) rows.push({ kind: "change", lNum: i + 2, rNum: i + 2, left: L[i + 1], right: R[i + 1] });
  rows.push({ kind: "same", lNum: N + 2, rNum: N + 2, left: "end", right: "end" });

  it("builds the rows' views and finds the block", () => {
    expect(sidesOf(rows)).toEqual({ L, R });
    expect(blockOf(rows, 1234)).toEqual([1, N]);
    expect(navigate(rows, -1, 1)).toBe(1);
    expect(visibleRows(rows, "diff")).toHaveLength(N + 2);
    expect(copyText(rows, 5, "right").length).toBe(R.slice(1, -1).join("\n").length);
  });

  it("copies the block across in both directions", () => {
    const toRight = copyBlock(rows, L, R, 1, N, "toRight");
    expect(toRight.R).toEqual(L);
    expect(toRight.L).toEqual(L);
    expect(toRight.L).not.toBe(L);
    const toLeft = copyBlock(rows, L, R, 1, N, "toLeft");
    expect(toLeft.L).toEqual(R);
    expect(toLeft.R).toEqual(R);
  });

  it("assembles a merge of long runs and long choices", () => {
    const segs: Segment[] = [
      { kind: "stable", origin: "base", lines: lines("s") },
      { kind: "conflict", base: [], mine: lines("m"), theirs: lines("t"), choice: "both" },
      { kind: "conflict", base: lines("b"), mine: [], theirs: [], choice: "base" },
      { kind: "conflict", base: [], mine: ["x"], theirs: ["y"] },
    ];
    const { lines: out, open } = assemble(segs);
    expect(open).toBe(1);
    expect(out).toHaveLength(4 * N);
    expect([out[0], out[N - 1], out[N], out[2 * N], out[3 * N], out[4 * N - 1]]).toEqual(["s0", `s${N - 1}`, "m0", "t0", "b0", `b${N - 1}`]);
  });
});
