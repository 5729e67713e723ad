import { defineConfig } from "vitest/config";

// The page is embedded in the executable and served from whatever origin the
// desktop window or the loopback server uses, so every asset is referenced
// relative to index.html. The desktop web view is Chromium 102.
export default defineConfig({
  base: "./",
  build: {
    target: "chrome102",
    outDir: "dist",
    emptyOutDir: true,
    // Chromium 102 supports <link rel="modulepreload"> natively; the polyfill
    // would only add an inline script.
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
