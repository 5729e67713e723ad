// Output that arrives before the page knows its terminal. The backend starts a
// shell's pumps before OpenTerminal answers, so the first prompt can overtake
// the answer that names its id. Events of ids nobody claims are kept a short
// while, within bounds, and handed over when the terminal is set up.

type PrefixSubscribe = (prefix: string, cb: (event: string, ...args: unknown[]) => void) => unknown;

interface Pending {
  chunks: unknown[];
  size: number;
  exited: boolean;
  since: number;
}

const KEEP_MS = 15_000;
const MAX_IDS = 8;
const MAX_BYTES = 1 << 20;

export interface EarlyHandlers {
  /** Takes the output of a known terminal; false when the id is not known (yet). */
  data(id: string, payload: unknown): boolean;
  exit(id: string): boolean;
}

export class EarlyOutput {
  private pending = new Map<string, Pending>();

  /** `dropped(id, bytes)` hears of output beyond the bound that is thrown away (bytes after Base64 decoding). */
  constructor(
    private now: () => number = () => Date.now(),
    private dropped: (id: string, bytes: number) => void = () => {},
  ) {}

  listen(subscribe: PrefixSubscribe, handlers: EarlyHandlers): void {
    subscribe("term:", (event, ...args) => {
      if (event.startsWith("term:data:")) {
        const id = event.slice(10);
        if (!handlers.data(id, args[0])) this.keep(id, args[0]);
      } else if (event.startsWith("term:exit:")) {
        const id = event.slice(10);
        if (!handlers.exit(id)) this.entry(id).exited = true;
      }
    });
  }

  /** What arrived for the id before it was known; forgets it. */
  take(id: string): { chunks: unknown[]; exited: boolean } {
    const p = this.pending.get(id);
    this.pending.delete(id);
    return p ? { chunks: p.chunks, exited: p.exited } : { chunks: [], exited: false };
  }

  forget(id: string): void {
    this.pending.delete(id);
  }

  private keep(id: string, payload: unknown): void {
    const p = this.entry(id);
    const size = typeof payload === "string" ? payload.length : 0;
    if (p.size + size > MAX_BYTES) {
      this.dropped(id, decodedLength(payload as string));
      return;
    }
    p.size += size;
    p.chunks.push(payload);
  }

  private entry(id: string): Pending {
    let p = this.pending.get(id);
    if (p) return p;
    const now = this.now();
    for (const [key, old] of this.pending) if (now - old.since > KEEP_MS) this.pending.delete(key);
    // Terminals of another page on the same backend must not fill this up.
    while (this.pending.size >= MAX_IDS) this.pending.delete(this.pending.keys().next().value as string);
    p = { chunks: [], size: 0, exited: false, since: now };
    this.pending.set(id, p);
    return p;
  }
}

/** The number of bytes a padded Base64 text stands for. */
function decodedLength(text: string): number {
  if (typeof text !== "string") return 0;
  const pad = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  return Math.max(0, Math.floor(text.length / 4) * 3 - pad);
}
