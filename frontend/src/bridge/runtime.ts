// Connects the page to the backend over whichever transport it was started
// with: the desktop window's QWebChannel, or a WebSocket to the loopback
// server of serve mode. The message handling itself lives in protocol.ts.

import { BridgeClient, type EventCallback } from "./protocol";

const DISCONNECTED = "Verbindung zum Programm getrennt";
const TOKEN_KEY = "orlith.token";

const client = new BridgeClient();

export function call(method: string, args: unknown[]): Promise<any> {
  return client.call(method, args);
}

export function on(event: string, cb: EventCallback): () => void {
  return client.on(event, cb);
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

// The server hands the token out once in the page address; keep it for the
// tab so a reload without it still reaches the bridge.
function serveToken(): string | null {
  const fromUrl = new URLSearchParams(location.search).get("token");
  try {
    if (fromUrl) sessionStorage.setItem(TOKEN_KEY, fromUrl);
    else return sessionStorage.getItem(TOKEN_KEY);
  } catch {
    // Storage may be unavailable; the cookie the server set still works.
  }
  return fromUrl;
}

function connectServe(): void {
  const token = serveToken();
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const query = token ? `?token=${encodeURIComponent(token)}` : "";
  const ws = new WebSocket(`${scheme}//${location.host}/bridge${query}`);
  ws.onopen = () => client.attach({ send: (text) => ws.send(text) });
  ws.onmessage = (ev) => {
    if (typeof ev.data === "string") client.receive(ev.data);
  };
  ws.onclose = () => client.close(DISCONNECTED);
}

const qtTransport = window.qt?.webChannelTransport;
if (qtTransport) connectDesktop(qtTransport);
else connectServe();
