import { expect, it } from "vitest";
import { formatSize } from "./format";

it.each([
  [0, false, "0 B"],
  [1023, false, "1023 B"],
  [1024, false, "1.0 K"],
  [1_572_864, false, "1.5 M"],
  [1_073_741_824, false, "1.0 G"],
  [5 * 1024 ** 4, false, "5120.0 G"],
  [4096, true, ""],
])("formatSize(%d, %s) is %j", (bytes, isDir, text) => {
  expect(formatSize(bytes, isDir)).toBe(text);
});
