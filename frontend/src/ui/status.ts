// The footer's status line and the error texts it shows.

import { translate } from "../i18n";
import { byId } from "./dom";
import { errorText as errorTextOf } from "./errortext";
import { showAlert } from "./dialogs";

export type StatusKind = "err" | "ok" | "";

export function setStatus(text: string, kind: StatusKind = ""): void {
  byId("logMsg").textContent = text;
  // The static key would put "Ready." back on the next language change.
  byId("logMsg").removeAttribute("data-i18n");
  byId("log").className = kind;
}

export function errorText(err: unknown): string {
  return errorTextOf(err, (key, params) => translate(key, params));
}

export function reportOk(text: string): void {
  setStatus(text, "ok");
}

export function reportError(err: unknown): void {
  setStatus(errorText(err), "err");
}

export function alertError(err: unknown): Promise<void> {
  reportError(err);
  return showAlert(errorText(err), "error");
}
