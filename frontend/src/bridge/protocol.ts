// The page side of the bridge protocol, independent of how the text travels.
//
//   call:   {"id": 7, "method": "LocalList", "args": ["/home/u"]}
//   answer: {"id": 7, "result": <json>}  or  {"id": 7, "error": "<message text>", "code": "<code>"}
//   event:  {"event": "copy:progress", "args": [<payload values>]}
//
// A transport hands every received text to `receive` and is attached once it
// can send; calls made earlier wait in a queue. No DOM in here, so the whole
// message handling runs under the unit tests.

export type EventCallback = (...args: any[]) => void;
/** A listener for a family of events ("term:" …): it gets the event's name first. */
export type PrefixCallback = (event: string, ...args: any[]) => void;

/**
 * A call that did not succeed: the backend's message text, and beside it the
 * code that names the kind of failure ("exists", "permission", …; "" when the
 * backend gave none). The page words its messages by the code; the text is
 * what is left when there is no code.
 */
export class BackendError extends Error {
  constructor(
    message: string,
    readonly code: string = "",
  ) {
    super(message);
    this.name = "BackendError";
  }
}

/** The code every call fails with once the connection to the program is gone. */
export const DISCONNECTED_CODE = "disconnected";

export interface Transport {
  send(text: string): void;
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: BackendError): void;
}

export class BridgeClient {
  private nextId = 1;
  private transport: Transport | null = null;
  private closedReason: BackendError | null = null;
  private readonly queue: string[] = [];
  private readonly pending = new Map<number, Pending>();
  private readonly subscribers = new Map<string, EventCallback[]>();
  private readonly prefixSubscribers: { prefix: string; cb: PrefixCallback }[] = [];
  private readonly readyPromise: Promise<void>;
  private settleReady!: { resolve(): void; reject(reason: BackendError): void };

  constructor() {
    this.readyPromise = new Promise<void>((resolve, reject) => {
      this.settleReady = { resolve, reject };
    });
    // Nobody may be waiting on ready(); a failed start must not surface as an
    // unhandled rejection on its own.
    this.readyPromise.catch(() => {});
  }

  call(method: string, args: unknown[]): Promise<any> {
    if (this.closedReason !== null) return Promise.reject(this.closedReason);
    const id = this.nextId++;
    const text = JSON.stringify({ id, method, args });
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      if (this.transport) this.transport.send(text);
      else this.queue.push(text);
    });
  }

  on(event: string, cb: EventCallback): () => void {
    const list = this.subscribers.get(event);
    if (list) list.push(cb);
    else this.subscribers.set(event, [cb]);
    return () => this.off(event, cb);
  }

  /** Every event whose name starts with `prefix`, for names that carry an id not known in advance. */
  onPrefix(prefix: string, cb: PrefixCallback): () => void {
    const entry = { prefix, cb };
    this.prefixSubscribers.push(entry);
    return () => {
      const i = this.prefixSubscribers.indexOf(entry);
      if (i >= 0) this.prefixSubscribers.splice(i, 1);
    };
  }

  off(event: string, cb: EventCallback): void {
    const list = this.subscribers.get(event);
    if (!list) return;
    const i = list.indexOf(cb);
    if (i >= 0) list.splice(i, 1);
    if (list.length === 0) this.subscribers.delete(event);
  }

  ready(): Promise<void> {
    return this.readyPromise;
  }

  /** The transport can send from now on; queued calls go out in call order. */
  attach(transport: Transport): void {
    if (this.closedReason !== null) return;
    this.transport = transport;
    for (const text of this.queue.splice(0)) transport.send(text);
    this.settleReady.resolve();
  }

  /** The transport is gone: every waiting and every later call fails with `reason` and the code "disconnected". */
  close(reason: string): void {
    if (this.closedReason !== null) return;
    const failure = new BackendError(reason, DISCONNECTED_CODE);
    this.closedReason = failure;
    this.transport = null;
    this.queue.length = 0;
    this.settleReady.reject(failure);
    const waiting = [...this.pending.values()];
    this.pending.clear();
    for (const p of waiting) p.reject(failure);
  }

  /** One text from the backend: an answer to a call or an event. */
  receive(text: string): void {
    let msg: unknown;
    try {
      msg = JSON.parse(text);
    } catch {
      console.warn("bridge: message is not JSON", text.slice(0, 200));
      return;
    }
    if (typeof msg !== "object" || msg === null || Array.isArray(msg)) return;
    const m = msg as Record<string, unknown>;

    if (typeof m.event === "string") {
      this.dispatch(m.event, Array.isArray(m.args) ? m.args : []);
      return;
    }
    if (typeof m.id !== "number") return;
    const p = this.pending.get(m.id);
    if (!p) return; // an answer nobody waits for (any more)
    this.pending.delete(m.id);
    if (m.error !== undefined && m.error !== null) {
      const text = typeof m.error === "string" ? m.error : JSON.stringify(m.error);
      p.reject(new BackendError(text, typeof m.code === "string" ? m.code : ""));
    } else {
      p.resolve(m.result);
    }
  }

  private dispatch(event: string, args: unknown[]): void {
    for (const { prefix, cb } of [...this.prefixSubscribers]) {
      if (!event.startsWith(prefix)) continue;
      try {
        cb(event, ...args);
      } catch (err) {
        console.error(`bridge: handler for "${prefix}…" failed:`, err);
      }
    }
    const list = this.subscribers.get(event);
    if (!list) return;
    // A callback may unsubscribe itself (or others) while we iterate.
    for (const cb of [...list]) {
      try {
        cb(...args);
      } catch (err) {
        // One broken handler must not starve the others.
        console.error(`bridge: handler for "${event}" failed:`, err);
      }
    }
  }
}
