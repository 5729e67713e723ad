// The page's modules form layers: each folder imports only from itself and
// from folders below it, and no chain of imports ever leads back to where it
// started. Type-only imports count like any other: a cycle of types still
// ties the modules together. docs/page-layers.md explains the map.

/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";

/** Every module's text, keyed "./folder/name.ts" relative to src. */
const SOURCES = import.meta.glob<string>(["./**/*.ts", "!./**/*.d.ts"], { query: "?raw", import: "default", eager: true });

/** Folders from the bottom up; a module may import from its own folder and from those before it. */
const LAYERS: readonly string[] = [
  // base
  "bridge",
  "i18n",
  "ui",
  "theme",
  // model
  "model",
  // features
  "ai",
  "listing",
  "panes",
  "copy",
  "interact",
  "terminal",
  "connect",
  "sidebar",
  "compare",
  "rename",
  "settings",
  "sync",
  "viewer",
  "markdown",
  // workbench: the only place that wires the features together
  "workbench",
];

/** Every specifier a module names: static and type-only imports, re-exports, side-effect and dynamic imports. */
export function importSpecifiers(text: string): string[] {
  // Comments may quote code; they are not imports.
  const code = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
  const specifiers: string[] = [];
  const patterns = [
    /\b(?:import|export)\s+(?:type\s+)?[^;'"]*?\sfrom\s*["']([^"']+)["']/g,
    /\bimport\s*["']([^"']+)["']/g,
    /\bimport\s*\(\s*["']([^"']+)["']\s*\)/g,
  ];
  for (const re of patterns) for (const m of code.matchAll(re)) specifiers.push(m[1]);
  return specifiers;
}

/** `specifier` as seen from module `from` ("ui/dom.ts"): a path relative to src, "." and ".." resolved. */
function joinSpecifier(from: string, specifier: string): string {
  const parts = from.split("/").slice(0, -1);
  for (const part of specifier.split("/")) {
    if (part === "..") parts.pop();
    else if (part !== ".") parts.push(part);
  }
  return parts.join("/");
}

function resolve(from: string, specifier: string, known: ReadonlySet<string>): string | null {
  if (!specifier.startsWith(".")) return null;
  const base = joinSpecifier(from, specifier);
  for (const candidate of [base, `${base}.ts`, `${base}/index.ts`]) if (known.has(candidate)) return candidate;
  return null;
}

/** Module (relative to src) → the modules it imports. */
function importGraph(): Map<string, string[]> {
  const modules = new Map(Object.entries(SOURCES).map(([key, text]) => [key.replace(/^\.\//, ""), text]));
  const known = new Set(modules.keys());
  const graph = new Map<string, string[]>();
  for (const [module, text] of modules) {
    const deps = importSpecifiers(text)
      .map((s) => resolve(module, s, known))
      .filter((d): d is string => d !== null);
    graph.set(module, deps);
  }
  return graph;
}

/** One cycle of the graph as a path that ends where it starts, or null. */
export function findCycle(graph: ReadonlyMap<string, readonly string[]>): string[] | null {
  const state = new Map<string, "open" | "done">();
  const stack: string[] = [];
  const visit = (node: string): string[] | null => {
    state.set(node, "open");
    stack.push(node);
    for (const next of graph.get(node) ?? []) {
      const s = state.get(next);
      if (s === "open") return [...stack.slice(stack.indexOf(next)), next];
      if (s === undefined) {
        const found = visit(next);
        if (found) return found;
      }
    }
    stack.pop();
    state.set(node, "done");
    return null;
  };
  for (const node of graph.keys()) {
    if (state.has(node)) continue;
    const found = visit(node);
    if (found) return found;
  }
  return null;
}

function layerOf(module: string): number {
  if (!module.includes("/")) return LAYERS.indexOf("workbench"); // main.ts
  return LAYERS.indexOf(module.slice(0, module.indexOf("/")));
}

describe("backend calls", () => {
  it("go through the generated wrappers for every registered method", () => {
    const generated = SOURCES["./bridge/api.gen.ts"] ?? "";
    const registered = new Set(Array.from(generated.matchAll(/export function (\w+)\(/g), (m) => m[1]));
    expect(registered.size).toBeGreaterThan(0);
    const byName: string[] = [];
    for (const [module, text] of Object.entries(SOURCES)) {
      if (module.startsWith("./bridge/") || module.endsWith(".test.ts")) continue;
      for (const m of text.matchAll(/\b(?:call|optionalCall|knownMissing)\s*(?:<[^>()]*>)?\(\s*["'](\w+)["']/g))
        if (registered.has(m[1])) byName.push(`${module}: ${m[1]}`);
    }
    expect(byName).toEqual([]);
  });
});

describe("module graph", () => {
  const graph = importGraph();

  it("finds cycles through type-only and re-exporting imports", () => {
    const specifiers = importSpecifiers(
      'import type { A } from "./a";\nexport { b } from "./b";\nimport {\n  c,\n  type C,\n} from "./c";\nimport "./d.css";\n// import { x } from "./x";\n',
    );
    expect(specifiers).toEqual(["./a", "./b", "./c", "./d.css"]);
    const g = new Map([
      ["a", ["b"]],
      ["b", ["c"]],
      ["c", ["a"]],
      ["d", ["a"]],
    ]);
    expect(findCycle(g)).toEqual(["a", "b", "c", "a"]);
    expect(findCycle(new Map([["a", ["b"]], ["b", []]]))).toBeNull();
  });

  it("has no import cycle", () => {
    expect(graph.size).toBeGreaterThan(50);
    expect(findCycle(graph)).toBeNull();
  });

  it("puts every module in a layer and imports only from its own folder or below", () => {
    const unplaced = [...graph.keys()].filter((m) => layerOf(m) < 0);
    expect(unplaced).toEqual([]);
    const upward: string[] = [];
    for (const [module, deps] of graph) {
      if (module.endsWith(".test.ts")) continue;
      for (const dep of deps) if (layerOf(dep) > layerOf(module)) upward.push(`${module} → ${dep}`);
    }
    expect(upward).toEqual([]);
  });
});
