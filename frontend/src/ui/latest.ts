// Drops answers that a newer request has overtaken. Each pane owns one: a
// listing that was asked for earlier but answers later must not replace the
// folder the user went to since.

export class LatestOnly {
  private counter = 0;

  /** Starts a request; the returned check is true while no later request has started. */
  begin(): () => boolean {
    const mine = ++this.counter;
    return () => mine === this.counter;
  }
}
