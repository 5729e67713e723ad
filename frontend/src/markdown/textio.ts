// Loading and saving the edited file. Both go through the text loading and safe
// write of the diff view, whose methods the backend offers beside the editor's;
// their wrappers are looked up by name, so that a build without them answers
// with the backend's own "unknown method" text instead of failing to start.

import * as api from "../bridge/api.gen";

/** A text file as the editors load it. */
export interface TextDoc {
  text: string;
  /** "\n" or "\r\n". */
  eol: string;
  finalNL: boolean;
  /** Modification time in Unix milliseconds, the guard against overwriting a newer file. */
  mod: number;
  /** Why the file cannot be edited as text; "" when it can. */
  error: string;
}

type Wrapper = (...args: unknown[]) => Promise<unknown>;

function wrapper(name: string): Wrapper {
  const fn = (api as unknown as Record<string, Wrapper | undefined>)[name];
  if (!fn) return () => Promise.reject(new Error(`unbekannte Methode: ${name}`));
  return fn;
}

export async function readTextForEdit(path: string): Promise<TextDoc> {
  const doc = (await wrapper("ReadTextForEdit")(path)) as Partial<TextDoc> | null;
  return {
    text: doc?.text ?? "",
    eol: doc?.eol || "\n",
    finalNL: doc?.finalNL ?? true,
    mod: doc?.mod ?? 0,
    error: doc?.error ?? "",
  };
}

/** Writes the lines safely unless the file changed since `mod`; answers the new modification time. */
export async function saveTextSide(path: string, lines: string[], eol: string, finalNL: boolean, mod: number): Promise<number> {
  return Number(await wrapper("SaveDiffSide")(path, lines, eol, finalNL, mod));
}
