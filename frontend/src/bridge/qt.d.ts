// Globals the desktop window puts into the page before it loads: the
// transport object of Qt WebEngine and the QWebChannel client (qwebchannel.js).

interface QtSignal<Args extends unknown[]> {
  connect(cb: (...args: Args) => void): void;
  disconnect(cb: (...args: Args) => void): void;
}

/** The one object the window publishes on its channel, under the name "bridge". */
interface QtBridgeObject {
  send(text: string): void;
  message: QtSignal<[text: string]>;
}

interface QWebChannelInstance {
  objects: { bridge?: QtBridgeObject; [name: string]: unknown };
}

declare class QWebChannel {
  constructor(transport: unknown, initCallback: (channel: QWebChannelInstance) => void);
}

interface Window {
  qt?: { webChannelTransport?: unknown };
}
