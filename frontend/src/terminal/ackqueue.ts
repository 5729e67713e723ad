// Acknowledgements of drawn output to one shell. The backend stops reading a
// terminal while too much of its output is sent and not yet drawn; the page tells
// it what the widget has written. One call is in flight at a time, and what is
// drawn meanwhile is told with the next one.

export class AckQueue {
  private owed = 0;
  private busy = false;

  constructor(private readonly sendAck: (bytes: number) => Promise<unknown>) {}

  add(bytes: number): void {
    if (!(bytes > 0)) return;
    this.owed += bytes;
    if (!this.busy) void this.drain();
  }

  private async drain(): Promise<void> {
    this.busy = true;
    while (this.owed > 0) {
      const n = this.owed;
      this.owed = 0;
      try {
        await this.sendAck(n);
      } catch {
        // The shell may be gone; nothing waits for this one any more.
      }
    }
    this.busy = false;
  }
}
