// Error texts as the status line shows them.

/** The text of a rejection: the bridge rejects with the backend's message text. */
export function messageOf(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

/**
 * Without a leading "Error:"; a "copy.err." code anywhere in the text is
 * replaced by its translation, every other text is shown as worded.
 */
export function errorText(err: unknown, translate: (key: string) => string): string {
  const text = messageOf(err).replace(/^Error:\s*/, "");
  const code = /copy\.err\.[A-Za-z]+/.exec(text);
  return code ? translate(code[0]) : text;
}

/** The bridge's answer for a method this backend does not have (yet). */
export function isUnknownMethod(err: unknown): boolean {
  return /^unbekannte Methode\b/.test(messageOf(err));
}
