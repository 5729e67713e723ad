// The AI buttons of the rename dialog, the merge dialog and the filter editor. Each
// dialog hands in what it shows (its element, a status line, its button) and gets
// back the answer already checked, or null when there is nothing to apply (empty
// instruction, failure reported, dialog closed meanwhile).

import { Merge3AIPreview, Merge3ResolveAI, SuggestFilters, SuggestRenames } from "../bridge/api.gen";
import { translate } from "../i18n";
import { showAlert } from "../ui/dialogs";
import { messageOf } from "../ui/errortext";
import { reportError } from "../ui/status";
import { runAiCall, type Abandonable } from "./run";
import {
  addSuggestedPatterns,
  applyMergeSuggestions,
  renameSuggestionsByFile,
  SuggestionCountError,
  type AiMergeSegment,
} from "./suggestions";

/** What a dialog lends its AI button. */
export interface AiHost {
  dialog: Abandonable;
  /** The dialog's own status text ("" clears it). */
  status(text: string): void;
  /** The button that started the call: disabled while it runs. */
  button?: HTMLButtonElement | null;
}

function busyOf(host: AiHost, runningKey: string): (running: boolean) => void {
  return (running) => {
    if (host.button) host.button.disabled = running;
    host.status(running ? translate(runningKey) : "");
  };
}

/** A failure goes to the status line; merge codes in the user's language. */
function reportAiError(err: unknown): void {
  const text = messageOf(err);
  reportError(text.startsWith("merge.err.") ? translate(text) : err);
}

/**
 * "Get suggestions" of the rename dialog: one new name per file, in file order, or
 * null for a file whose suggestion is unusable (it keeps its name; the dialog
 * marks the row with `rename.aiRefused`).
 */
export async function suggestNames(
  host: AiHost,
  instruction: string,
  names: string[],
  meta: string[],
): Promise<(string | null)[] | null> {
  if (instruction.trim() === "") {
    host.status(translate("err.needInstruction"));
    return null;
  }
  const outcome = await runAiCall(host.dialog, () => SuggestRenames(instruction, names, meta), busyOf(host, "status.aiThinking"));
  if (!outcome) return null;
  if (!outcome.ok) {
    reportAiError(outcome.error);
    return null;
  }
  return renameSuggestionsByFile(names.length, outcome.value);
}

/**
 * "Resolve with AI" of the merge dialog: puts one proposal on every conflict
 * segment and preselects it. Returns the number of conflicts resolved, or null.
 */
export async function resolveConflicts(host: AiHost, segments: AiMergeSegment[]): Promise<number | null> {
  const outcome = await runAiCall(host.dialog, () => Merge3ResolveAI(segments), busyOf(host, "merge.asking"));
  if (!outcome) return null;
  if (!outcome.ok) {
    reportAiError(outcome.error);
    return null;
  }
  try {
    return applyMergeSuggestions(segments, outcome.value);
  } catch (err) {
    if (!(err instanceof SuggestionCountError)) throw err;
    reportError(translate("merge.err.aiCount", { got: err.got, want: err.want }));
    return null;
  }
}

/**
 * The merge dialog's AI help as its slot takes it: the dialog shows the running
 * call itself. The answer must cover every conflict (or it is an error, so that no
 * proposal lands on a conflict it was not meant for); an answer that arrives after
 * the dialog closed comes back empty, which changes nothing.
 */
export function mergeAiHelp(dialog: Abandonable): {
  resolve: (segments: unknown[]) => Promise<AiMergeSuggestionOut[]>;
  preview: (segments: unknown[]) => Promise<string>;
} {
  return {
    async resolve(segments) {
      const outcome = await runAiCall(dialog, () => Merge3ResolveAI(segments), () => {});
      if (!outcome) return [];
      if (!outcome.ok) throw outcome.error;
      const conflicts = (segments as AiMergeSegment[]).filter((s) => s.kind === "conflict").length;
      if (outcome.value.length !== conflicts)
        throw new Error(translate("merge.err.aiCount", { got: outcome.value.length, want: conflicts }));
      return outcome.value.map((s) => ({ lines: s.lines ?? [], reason: s.reason ?? "" }));
    },
    preview: (segments) => Merge3AIPreview(segments),
  };
}

interface AiMergeSuggestionOut {
  lines: string[];
  reason: string;
}

/** "What gets sent": exactly the text a resolution would send. */
export async function showMergePayload(segments: AiMergeSegment[]): Promise<void> {
  try {
    const text = await Merge3AIPreview(segments);
    await showAlert(`${translate("merge.payloadIntro")}\n\n${text}`);
  } catch (err) {
    reportAiError(err);
  }
}

/**
 * The filter editor's AI button: the exclude list text with the suggested patterns
 * added, or null. An empty instruction does nothing.
 */
export async function suggestPatterns(host: AiHost, instruction: string, existing: string): Promise<string | null> {
  if (instruction.trim() === "") return null;
  const outcome = await runAiCall(host.dialog, () => SuggestFilters(instruction), busyOf(host, "status.aiThinking"));
  if (!outcome) return null;
  if (!outcome.ok) {
    reportAiError(outcome.error);
    return null;
  }
  return addSuggestedPatterns(existing, outcome.value);
}
