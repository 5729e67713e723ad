import { describe, expect, it } from "vitest";
import { bridgeUrl, takeServeToken, type TokenEnv } from "./runtime";

const TOKEN = "a".repeat(64);

function env(href: string, storage: Map<string, string> | null | "throws") {
  const replaced: string[] = [];
  const e: TokenEnv = {
    location: { href },
    history: { state: { tab: 1 }, replaceState: (_d, _u, url) => replaced.push(url) },
    storage:
      storage === "throws"
        ? {
            getItem: () => {
              throw new Error("denied");
            },
            setItem: () => {
              throw new Error("denied");
            },
          }
        : storage && { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
  };
  return { e, replaced };
}

describe("serve token", () => {
  it("moves the token from the address into session storage and keeps the rest of the address", () => {
    const store = new Map<string, string>();
    const { e, replaced } = env(`http://127.0.0.1:4000/index.html?a=1&token=${TOKEN}&b=2#x`, store);
    expect(takeServeToken(e)).toBe(TOKEN);
    expect([...store.values()]).toEqual([TOKEN]);
    expect(replaced).toEqual(["/index.html?a=1&b=2#x"]);

    // A reload: the address has no token any more, the tab still has it.
    const again = env("http://127.0.0.1:4000/index.html?a=1&b=2#x", store);
    expect(takeServeToken(again.e)).toBe(TOKEN);
    expect(again.replaced).toEqual([]);
  });

  it.each([
    ["storage switched off", null],
    ["storage refusing", "throws" as const],
  ])("leaves the token in the address when it cannot be kept (%s)", (_what, storage) => {
    const { e, replaced } = env(`http://127.0.0.1:4000/?token=${TOKEN}`, storage);
    expect(takeServeToken(e)).toBe(TOKEN);
    expect(replaced).toEqual([]);
  });

  it("has no token when neither the address nor the tab holds one", () => {
    expect(takeServeToken(env("http://127.0.0.1:4000/", new Map()).e)).toBeNull();
    expect(takeServeToken(env("http://127.0.0.1:4000/", "throws").e)).toBeNull();
  });

  it("presents the token on the bridge's WebSocket request only", () => {
    expect(bridgeUrl({ protocol: "http:", host: "127.0.0.1:4000" }, "a b")).toBe("ws://127.0.0.1:4000/bridge?token=a%20b");
    expect(bridgeUrl({ protocol: "https:", host: "localhost:1" }, null)).toBe("wss://localhost:1/bridge");
  });
});
