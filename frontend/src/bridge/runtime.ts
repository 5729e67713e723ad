// Connects the page to the backend over whichever transport it was started
// with: the desktop window's QWebChannel, or a WebSocket to the loopback
// server of serve mode. The message handling itself lives in protocol.ts.

import { BridgeClient, type EventCallback, type PrefixCallback } from "./protocol";

const DISCONNECTED = "Verbindung zum Programm getrennt";
const TOKEN_KEY = "orlith.token";

const client = new BridgeClient();

export function call(method: string, args: unknown[]): Promise<any> {
  return client.call(method, args);
}

export function on(event: string, cb: EventCallback): () => void {
  return client.on(event, cb);
}

export function onPrefix(prefix: string, cb: PrefixCallback): () => void {
  return client.onPrefix(prefix, cb);
}

export function off(event: string, cb: EventCallback): void {
  client.off(event, cb);
}

export function ready(): Promise<void> {
  return client.ready();
}

function connectDesktop(transport: unknown): void {
  if (typeof QWebChannel !== "function") {
    client.close("qwebchannel.js fehlt im Fenster");
    return;
  }
  new QWebChannel(transport, (channel) => {
    const bridge = channel.objects.bridge;
    if (!bridge) {
      client.close("Bridge-Objekt fehlt im Kanal");
      return;
    }
    bridge.message.connect((text) => client.receive(text));
    client.attach({ send: (text) => bridge.send(text) });
  });
}

/** What the token handling needs of the page's address and storage. */
export interface TokenEnv {
  location: { href: string };
  history: { replaceState(data: unknown, unused: string, url: string): void; state: unknown };
  storage: { getItem(key: string): string | null; setItem(key: string, value: string): void } | null;
}

/**
 * The serve mode's token. The server prints it once in the page's address; the
 * page keeps it for the tab in session storage (a reload still reaches the
 * bridge) and takes it out of the address bar, so it is neither shown, nor kept
 * in the history, nor copied along with the address. Only when it cannot be
 * stored does it stay in the address, so a reload still works.
 */
export function takeServeToken(env: TokenEnv): string | null {
  const url = new URL(env.location.href);
  const fromUrl = url.searchParams.get("token");
  if (!fromUrl) {
    try {
      return env.storage?.getItem(TOKEN_KEY) ?? null;
    } catch {
      return null;
    }
  }
  try {
    if (!env.storage) return fromUrl;
    env.storage.setItem(TOKEN_KEY, fromUrl);
  } catch {
    return fromUrl;
  }
  url.searchParams.delete("token");
  env.history.replaceState(env.history.state, "", url.pathname + url.search + url.hash);
  return fromUrl;
}

/** The bridge's address: the token goes with the WebSocket request, which is the only one that needs it. */
export function bridgeUrl(location: { protocol: string; host: string }, token: string | null): string {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const query = token ? `?token=${encodeURIComponent(token)}` : "";
  return `${scheme}//${location.host}/bridge${query}`;
}

function sessionStore(): TokenEnv["storage"] {
  try {
    return window.sessionStorage;
  } catch {
    return null; // storage may be switched off
  }
}

function connectServe(): void {
  const token = takeServeToken({ location, history, storage: sessionStore() });
  const ws = new WebSocket(bridgeUrl(location, token));
  ws.onopen = () => client.attach({ send: (text) => ws.send(text) });
  ws.onmessage = (ev) => {
    if (typeof ev.data === "string") client.receive(ev.data);
  };
  ws.onclose = () => client.close(DISCONNECTED);
}

// Not in the unit tests, which load this module without a page around it.
if (typeof window !== "undefined") {
  const qtTransport = window.qt?.webChannelTransport;
  if (qtTransport) connectDesktop(qtTransport);
  else connectServe();
}
