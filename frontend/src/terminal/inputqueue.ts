// Keystrokes to one shell, in order. The bridge runs calls side by side, so two
// TermInput calls in flight could reach the shell the wrong way round; here one
// call is in flight at a time, and what is typed meanwhile leaves together with
// the next one.

export class InputQueue {
  private waiting: Uint8Array[] = [];
  private busy = false;

  constructor(private readonly sendBytes: (bytes: Uint8Array) => Promise<unknown>) {}

  push(bytes: Uint8Array): void {
    if (bytes.length === 0) return;
    this.waiting.push(bytes);
    if (!this.busy) void this.drain();
  }

  private async drain(): Promise<void> {
    this.busy = true;
    while (this.waiting.length > 0) {
      const parts = this.waiting.splice(0);
      const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
      let at = 0;
      for (const p of parts) {
        all.set(p, at);
        at += p.length;
      }
      try {
        await this.sendBytes(all);
      } catch {
        // A failed write is dropped, as the shell may be gone; later input still goes.
      }
    }
    this.busy = false;
  }
}
