import { expect, it } from "vitest";
import { parentDir } from "./paths";

it.each([
  ["", "/"],
  ["/", "/"],
  ["/home", "/"],
  ["/home/u", "/home"],
  ["/home/u/", "/home"],
  ["/home/u//", "/home"],
  ["name", "/"],
  ["C:", "C:"],
  ["C:\\", "C:\\"],
  ["C:/", "C:/"],
  ["C:\\Users", "C:\\"],
  ["C:\\Users\\me\\", "C:\\Users"],
  ["\\\\server\\share\\dir", "\\\\server\\share"],
])("parentDir(%j) is %j", (path, parent) => {
  expect(parentDir(path)).toBe(parent);
});
