// Loading and saving the edited file, through the text loading and the safe
// write of the diff view (the same rules: line ends and the final newline are
// kept, and a file changed on disk since it was loaded is not overwritten).

import { ReadTextForEdit, SaveDiffSide, type TextDoc } from "../bridge/api.gen";

export type { TextDoc };

export async function readTextForEdit(path: string): Promise<TextDoc> {
  return ReadTextForEdit(path);
}

/** Writes the lines unless the file changed since `mod`; answers the new modification time. */
export async function saveTextSide(path: string, lines: string[], eol: string, finalNL: boolean, mod: number): Promise<number> {
  return SaveDiffSide(path, lines, eol, finalNL, mod);
}
