// The wording of the default-application question, by how the default is changed.

import type { DefaultAppState } from "../bridge/api.gen";

/** "settings": the user changes it in the system settings; "direct": the program does, worded for the platform. */
export function askDefaultKey(s: DefaultAppState, mac: boolean): string {
  if (s.mode === "settings") return "md.askDefaultWin";
  return mac ? "md.askDefault" : "md.askDefaultDirect";
}
