// The settings dialog's rules without the DOM: colour normal form, profile names,
// the auto-close field, the update status line and the install phases.

import { BUILTIN_THEMES, THEME_VARS, type Colours } from "../theme/themes";

/** "#" added when missing, 3 digits doubled, cut to "#" and six digits (transparency dropped). */
export function normalColour(value: string): string {
  let c = value.trim();
  if (!c.startsWith("#")) c = `#${c}`;
  if (/^#[0-9a-fA-F]{3}$/.test(c)) c = `#${c[1]}${c[1]}${c[2]}${c[2]}${c[3]}${c[3]}`;
  return c.slice(0, 7);
}

export function normalColours(colours: Readonly<Colours>): Colours {
  const out = {} as Colours;
  for (const v of THEME_VARS) out[v] = normalColour(colours[v]);
  return out;
}

/**
 * Why a profile cannot be saved under `name` (a message key), or null. `editing`
 * is the name of the profile being edited (it may keep its own name).
 */
export function profileNameError(name: string, editing: string | null, custom: Readonly<Record<string, unknown>>): string | null {
  const n = name.trim();
  if (!n) return "err.profileName";
  if (Object.prototype.hasOwnProperty.call(BUILTIN_THEMES, n)) return "err.profileBuiltin";
  if (n !== editing && Object.prototype.hasOwnProperty.call(custom, n)) return "err.profileExists";
  return null;
}

/** The auto-close field as seconds: a whole number from 0 to 60, else null (ignored). */
export function parseAutoClose(text: string): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  return n >= 0 && n <= 60 ? n : null;
}

/** The message key and parameters for an "update:install" phase. */
export function phaseText(phase: string, message: string): { key: string; params?: Record<string, string> } | { text: string } {
  switch (phase) {
    case "error":
      return { key: "err.generic", params: { msg: message || "?" } };
    case "fallback":
    case "download":
    case "verify":
    case "install":
    case "relaunch":
      return { key: `phase.${phase}` };
    default:
      return { text: phase };
  }
}

/** Reads one "update:install" payload, whatever arrives. */
export function readPhase(payload: unknown): { phase: string; message: string } {
  const p = (typeof payload === "object" && payload !== null ? payload : {}) as Record<string, unknown>;
  return { phase: typeof p.phase === "string" ? p.phase : "", message: typeof p.message === "string" ? p.message : "" };
}

/** Which credential store holds the AI key here, as a message key of its hint. */
export function credentialStoreHintKey(platform: "mac" | "windows" | "other"): string {
  return platform === "mac" ? "settings.apikeyHint" : platform === "windows" ? "settings.apikeyHintWin" : "settings.apikeyHintLinux";
}

/** What ImportSettings answers. */
export interface ImportOutcome {
  files: number;
  hostsAdded: readonly string[] | null;
  hostsKept: readonly string[] | null;
}

/**
 * The lines of the import notice: the files written (which then reload the page),
 * the hosts whose key came with the import, and the hosts that kept their own key.
 * Nothing to tell (a cancel, or only unlisted files) gives no lines.
 */
export function importSummary(r: ImportOutcome): { key: string; params?: Record<string, string> }[] {
  const lines: { key: string; params?: Record<string, string> }[] = [];
  if (r.files > 0) lines.push({ key: "settings.importOk", params: { n: String(r.files) } });
  if (r.hostsAdded?.length) lines.push({ key: "settings.importHostsAdded", params: { hosts: r.hostsAdded.join(", ") } });
  if (r.hostsKept?.length) lines.push({ key: "settings.importHostsKept", params: { hosts: r.hostsKept.join(", ") } });
  return lines;
}
