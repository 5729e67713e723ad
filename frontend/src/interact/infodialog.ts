// The information dialog of an entry: path (click copies it), type, a link's
// target, size, permissions, date; for a folder the size is counted on request, with a
// stop button.

import { DirSizeCancel, type FileEntry } from "../bridge/api.gen";
import { translate } from "../i18n";
import { formatSize } from "../listing/format";
import { byId } from "../ui/dom";
import type { Side, TabState } from "../model/state";
import { errorText, reportError, setStatus } from "../ui/status";
import { copyText } from "./clipboard";
import { sideFs } from "../panes/sidefs";

/** Counts of a walk that belong to an earlier opening of the dialog are dropped. */
let generation = 0;
let walking = false;

function part<T extends HTMLElement = HTMLElement>(dialog: HTMLElement, sel: string): T {
  return dialog.querySelector(sel) as T;
}

export function wireInfoDialog(): void {
  const dialog = byId<HTMLDialogElement>("infoDialog");
  part(dialog, ".path").addEventListener("click", () => {
    const path = part(dialog, ".path").textContent ?? "";
    copyText(path).then(() => setStatus(translate("status.pathCopied")), reportError);
  });
  part(dialog, "button.stop").addEventListener("click", () => void DirSizeCancel().catch(() => {}));
  // A walk nobody waits for any more is stopped with the dialog.
  dialog.addEventListener("close", () => {
    generation++;
    if (walking) void DirSizeCancel().catch(() => {});
  });
}

export function infoDialog(tab: TabState, side: Side, entry: FileEntry): void {
  const dialog = byId<HTMLDialogElement>("infoDialog");
  const gen = ++generation;
  part(dialog, ".title").textContent = entry.name;
  part(dialog, ".path").textContent = entry.path;
  part(dialog, ".type").textContent = translate(entry.isDir ? "info.folder" : entry.isSymlink ? "info.symlink" : "info.file");
  const linkRow = part(dialog, ".linkRow");
  const link = part(dialog, ".link");
  linkRow.hidden = !entry.isSymlink;
  link.textContent = "";
  if (entry.isSymlink)
    sideFs(tab, side)
      .details(entry.path)
      .then(
        (d) => d.linkTarget,
        (err) => errorText(err),
      )
      .then((text) => {
        if (gen === generation) link.textContent = text;
      });
  part(dialog, ".perm").textContent = `${entry.modeOctal} ${entry.mode}`;
  part(dialog, ".date").textContent = entry.modTime;
  const size = part(dialog, ".size");
  const calc = part<HTMLButtonElement>(dialog, "button.calc");
  const stop = part<HTMLButtonElement>(dialog, "button.stop");
  size.textContent = entry.isDir ? "—" : formatSize(entry.size, false);
  calc.hidden = !entry.isDir;
  calc.disabled = false;
  stop.hidden = true;
  calc.onclick = async () => {
    calc.disabled = true;
    stop.hidden = false;
    size.textContent = translate("info.calculating");
    walking = true;
    let text: string;
    try {
      const r = await sideFs(tab, side).dirSize(entry.path);
      text = `${formatSize(r.size, false)} · ${translate("info.counts", { files: r.files, dirs: r.dirs })}`;
      if (r.partial) text += ` (${translate("info.partial")})`;
    } catch (err) {
      text = errorText(err);
    }
    walking = false;
    if (gen !== generation) return;
    size.textContent = text;
    stop.hidden = true;
    calc.disabled = false;
  };
  if (!dialog.open) dialog.showModal();
  part<HTMLButtonElement>(dialog, "button.close").focus();
}
