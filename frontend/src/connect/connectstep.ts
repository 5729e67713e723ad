// The connect step shared by every way of opening a session tab: Connect, one
// retry after a network-level failure, and the server-key question. The
// backend calls, the pause and the dialog are passed in, so the decisions
// here run without a page.

import { translate } from "../i18n";
import type { Session } from "./model";

export const RETRY_DELAY_MS = 450;

// Failures worth a second attempt: the network or the server's listener, not
// the login. Matched anywhere in the text, ignoring case.
const TRANSIENT = ["no route to host", "timeout", "refused", "reset", "unreachable", "handshake"];

export function isTransientFailure(text: string): boolean {
  const t = text.toLowerCase();
  return TRANSIENT.some((w) => t.includes(w));
}

export interface HostKeyQuestion {
  changed: boolean;
  fingerprint: string;
  host: string;
  port: number;
}

export type ConnectOutcome =
  | { kind: "connected"; connID: string }
  | ({ kind: "hostKey" } & HostKeyQuestion)
  | { kind: "failed"; error: string };

/**
 * One of the three shapes of a ConnectResult. A host-key question wins over
 * anything else in the answer; an answer with neither an error nor an id is
 * a failure without words.
 */
export function readConnectResult(raw: unknown): ConnectOutcome {
  const r = typeof raw === "object" && raw !== null ? (raw as Record<string, unknown>) : {};
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  if (r.needConfirm === true) {
    return {
      kind: "hostKey",
      changed: r.changed === true,
      fingerprint: text(r.fingerprint),
      host: text(r.host),
      port: typeof r.port === "number" ? r.port : 0,
    };
  }
  if (text(r.error)) return { kind: "failed", error: text(r.error) };
  if (text(r.connID)) return { kind: "connected", connID: text(r.connID) };
  return { kind: "failed", error: "" };
}

export interface ConnectDeps {
  connect(session: Session, password: string, acceptedFingerprint: string): Promise<unknown>;
  sleep(ms: number): Promise<void>;
  /** Told before the one retry. */
  retrying(): void;
  /** True when the user trusts the key. */
  confirmHostKey(q: HostKeyQuestion): Promise<boolean>;
}

/** The new connection id; rejects with the text to show. */
export async function connectStep(deps: ConnectDeps, session: Session, password: string): Promise<string> {
  let outcome = readConnectResult(await deps.connect(session, password, ""));
  if (outcome.kind === "failed" && isTransientFailure(outcome.error)) {
    deps.retrying();
    await deps.sleep(RETRY_DELAY_MS);
    outcome = readConnectResult(await deps.connect(session, password, ""));
  }
  if (outcome.kind === "hostKey") {
    if (!(await deps.confirmHostKey(outcome))) throw new Error(translate("err.hkCancel"));
    // With the accepted fingerprint the backend stores the key and connects.
    // Should the server present yet another key now, that is no connection.
    outcome = readConnectResult(await deps.connect(session, password, outcome.fingerprint));
  }
  if (outcome.kind === "connected") return outcome.connID;
  throw new Error(outcome.kind === "failed" && outcome.error ? outcome.error : translate("err.connFail"));
}
