// The summaries of copy, move and sync runs. The engines word them in German
// with fixed forms ("3 kopiert, 1 übersprungen", "abgebrochen — 0 kopiert",
// "2 neu, 1 aktualisiert, 0 verschoben, 0 gelöscht, 1 Fehler"); the wire text
// stays as it is, and the page reads the numbers out of it and words them in
// the user's language. A text that fits none of the forms is shown as it came.

import { translate } from "../i18n";

export type SummaryCount = "copied" | "skipped" | "moved" | "new" | "updated" | "deleted" | "failed";

export interface SummaryPart {
  kind: SummaryCount;
  n: number;
  /** Only for "failed": the engine's reason for the last failure, "" when it gave none. */
  reason?: string;
}

export interface Summary {
  /** The run was stopped ("abgebrochen — " in front). */
  cancelled: boolean;
  /** The job had no file at all ("0 Dateien"). */
  noFiles: boolean;
  parts: SummaryPart[];
}

const WORDS: Readonly<Record<string, SummaryCount>> = {
  kopiert: "copied",
  übersprungen: "skipped",
  verschoben: "moved",
  neu: "new",
  aktualisiert: "updated",
  gelöscht: "deleted",
};

const CANCELLED = "abgebrochen — ";

/** The numbers of a summary, or null when the text is not one. */
export function parseSummary(text: string): Summary | null {
  let rest = text.trim();
  const cancelled = rest.startsWith(CANCELLED);
  if (cancelled) rest = rest.slice(CANCELLED.length);
  if (rest === "0 Dateien") return { cancelled, noFiles: true, parts: [] };
  const parts: SummaryPart[] = [];
  for (;;) {
    // The failure count comes last; its reason is free text and may hold commas.
    const failed = /^(\d+) Fehler(?:: (.*))?$/s.exec(rest);
    if (failed) {
      parts.push({ kind: "failed", n: Number(failed[1]), reason: failed[2] ?? "" });
      return { cancelled, noFiles: false, parts };
    }
    const m = /^(\d+) (\p{L}+)(, |$)/u.exec(rest);
    const kind = m ? WORDS[m[2]] : undefined;
    if (!m || !kind) return null;
    parts.push({ kind, n: Number(m[1]) });
    rest = rest.slice(m[0].length);
    if (m[3] === "") return { cancelled, noFiles: false, parts };
  }
}

/** The copy engine's short reasons for a failed file, by the code they stand for. */
const REASONS: Readonly<Record<string, string>> = {
  "keine Berechtigung (permission denied)": "code.permission",
  "Zielordner nicht gefunden": "sum.noTargetDir",
  "kein Speicherplatz / Quota erreicht": "code.noSpace",
  "Ziel ist schreibgeschützt": "code.readOnly",
  "existiert bereits": "code.exists",
};

function reasonText(reason: string): string {
  const key = REASONS[reason];
  return key ? translate(key) : reason;
}

/** The summary in the user's language; a text that is not a summary stays as it is. */
export function summaryText(text: string): string {
  const s = parseSummary(text);
  if (!s) return text;
  const words = s.noFiles
    ? translate("sum.noFiles")
    : s.parts
        .map((p) =>
          p.kind === "failed" && p.reason
            ? translate("sum.failedWhy", { n: p.n, reason: reasonText(p.reason) })
            : translate(`sum.${p.kind}`, { n: p.n }),
        )
        .join(translate("sum.sep"));
  return s.cancelled ? translate("sum.cancelled", { summary: words }) : words;
}
