// Error texts as the status line shows them: in the user's language wherever
// the backend says what kind of failure it was.

import { BackendError } from "../bridge/protocol";

/** The text of a rejection: the bridge rejects with the backend's message text. */
export function messageOf(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

/** The backend's code of a failed call ("exists", "permission", …), "" when it gave none. */
export function codeOf(err: unknown): string {
  return err instanceof BackendError ? err.code : "";
}

/**
 * Codes the catalogue words, each under "code." and its name. "io" and
 * "badArgument" are not among them: they name no kind of failure, so the
 * backend's own text says more than any wording of the code could.
 */
export const ERROR_CODES: ReadonlySet<string> = new Set([
  "cancelled",
  "notConnected",
  "exists",
  "notFound",
  "permission",
  "noSpace",
  "readOnly",
  "isDir",
  "notDir",
  "notEmpty",
  "badName",
  "unknownMethod",
  "busy",
  "sameFile",
  "disconnected",
]);

/**
 * Failures of logging in to a server come without a code; their German
 * wording is fixed, so the known forms are recognised and worded by key.
 * The part after the fixed words (the SSH library's reason, in English) is
 * passed on as {reason}.
 */
const CONNECT_FORMS: readonly [RegExp, string][] = [
  [/^Verbindung fehlgeschlagen: Anmeldung abgelehnt(?: \((.*)\))?$/s, "conn.authDenied"],
  [/^Verbindung fehlgeschlagen: keine SSH-Sitzung$/, "conn.noSession"],
  [/^Verbindung fehlgeschlagen: Host-Schlüssel wurde widerrufen$/, "conn.keyRevoked"],
  [/^Verbindung fehlgeschlagen: Host-Schlüssel (?:hat sich geändert|unbekannt)$/, "conn.keyUnconfirmed"],
  [/^Verbindung fehlgeschlagen: (.*)$/s, "conn.failed"],
  [/^SFTP-Start fehlgeschlagen: ?(.*)$/s, "conn.sftpFailed"],
  [/^Schlüssel ist passphrase-geschützt\b/, "conn.needPassphrase"],
  [/^Passphrase falsch\b/, "conn.badPassphrase"],
  [/^Schlüssel parsen:/, "conn.badKey"],
  [/^kein Passwort und kein Schlüssel angegeben$/, "conn.noSecret"],
];

/** Other failures of a fixed German wording, with the part after it as {reason}. */
const OTHER_FORMS: readonly [RegExp, string][] = [[/^kein gültiges XML: (.*)$/s, "sync.badXml"]];

/** The message key and parameters for a known connection failure, or null. */
export function connectFailureKey(text: string): { key: string; reason: string } | null {
  for (const [form, key] of CONNECT_FORMS) {
    const m = form.exec(text);
    if (m) return { key, reason: m[1] ?? "" };
  }
  return null;
}

/**
 * Backend failures that still arrive without a code although their kind is
 * known by their fixed ending (a rename onto a taken name, on either side).
 */
const UNCODED_FORMS: readonly [RegExp, string][] = [
  [/: Ziel existiert bereits$/, "exists"],
  [/^rename .*: File exists$/s, "exists"],
];

/** The backend's code of a failure, or the code its known wording stands for. */
function failureCode(err: unknown, text: string): string {
  const code = codeOf(err);
  if (code) return code;
  return UNCODED_FORMS.find(([form]) => form.test(text))?.[1] ?? "";
}

/**
 * The text to show for a failure: a "copy.err." or "extract.err." code anywhere in the text is
 * translated; so are the backend's error code and the known connection
 * failures. Only a text with none of these is shown as worded (without a
 * leading "Error:").
 */
export function errorText(err: unknown, translate: (key: string, params?: Record<string, string>) => string): string {
  const text = messageOf(err).replace(/^Error:\s*/, "");
  const copyCode = /(?:copy|extract)\.err\.[A-Za-z]+/.exec(text);
  if (copyCode) return translate(copyCode[0]);
  const conn = connectFailureKey(text);
  if (conn) return translate(conn.key, { reason: conn.reason });
  for (const [form, key] of OTHER_FORMS) {
    const m = form.exec(text);
    if (m) return translate(key, { reason: m[1] ?? "" });
  }
  const code = failureCode(err, text);
  if (ERROR_CODES.has(code)) return translate(`code.${code}`);
  return text;
}

/** The bridge's answer for a method this backend does not have (yet). */
export function isUnknownMethod(err: unknown): boolean {
  return codeOf(err) === "unknownMethod" || /^unbekannte Methode\b/.test(messageOf(err));
}
