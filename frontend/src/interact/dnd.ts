// Drag and drop: rows dragged between panes and tabs of the page, onto
// folder rows and pane heads, and files dropped onto the window from the
// system, which arrive as the backend's "files:dropped" event.

import { ResolveDir } from "../bridge/api.gen";
import { on } from "../bridge/runtime";
import { translate } from "../i18n";
import { currentDrag, DRAG_TYPE, endDrag, type DragPayload } from "../panes/drag";
import { listPane, setFocus } from "../panes/panes";
import { hasPanes, type PaneTab, type PaneView } from "../panes/paneview";
import { modalOpen } from "../ui/dom";
import { isLocalSide, page, type Side, type TabState } from "../model/state";
import { reportError, setStatus } from "../ui/status";
import { copyDialogRunning, moveIntoFolder } from "../copy";
import { copyDragged } from "./commands";
import { copyDroppedFiles } from "../copy/run";
import { headFolder, resolveDropPoint, type PointHit } from "./droplogic";
import { entriesForFolder } from "../panes/paths";
import { onWindows } from "../ui/env";

/** Both ends on the same file system: the local disk, or one server connection. */
function sameFs(drag: DragPayload, tab: TabState, side: Side): boolean {
  const a = isLocalSide(drag.fromTab, drag.fromSide);
  const b = isLocalSide(tab, side);
  return a && b ? true : !a && !b && drag.fromTab.connID === tab.connID;
}

function ours(ev: DragEvent): DragPayload | null {
  return ev.dataTransfer?.types.includes(DRAG_TYPE) ? currentDrag() : null;
}

/** The folder row under the pointer that may take the drag, or null. */
function folderTarget(tab: PaneTab, side: Side, view: PaneView, ev: DragEvent, drag: DragPayload) {
  const index = view.listing.rowIndexAt(ev.target);
  const entry = index >= 0 ? tab[side].entries[index] : undefined;
  if (!entry?.isDir) return null;
  const entries = entriesForFolder(drag.entries, entry.path, sameFs(drag, tab, side));
  return { index, entry, entries };
}

export function wirePaneDrops(tab: PaneTab, side: Side, view: PaneView): void {
  const listing = view.listing.root;
  const head = view.root.querySelector(".pane-head") as HTMLElement;
  let marked: HTMLElement | null = null;
  const unmark = () => {
    marked?.classList.remove("dropTarget");
    marked = null;
    view.root.classList.remove("dropHover");
  };

  listing.addEventListener("dragstart", () => {
    if (onWindows) document.body.classList.add("dragging");
  });
  listing.addEventListener("dragend", () => document.body.classList.remove("dragging"));

  listing.addEventListener("dragover", (ev) => {
    const drag = ours(ev);
    if (!drag) return;
    const samePane = drag.fromTab === tab && drag.fromSide === side;
    const folder = folderTarget(tab, side, view, ev, drag);
    if (folder && folder.entries.length === 0) {
      // A folder onto itself or into its own subfolder is not offered.
      unmark();
      ev.dataTransfer!.dropEffect = "none";
      return;
    }
    ev.preventDefault();
    if (folder) {
      ev.dataTransfer!.dropEffect = samePane ? "move" : "copy";
      const row = view.listing.rowElement(folder.index);
      if (row !== marked) {
        unmark();
        marked = row;
        marked?.classList.add("dropTarget");
      }
      view.root.classList.remove("dropHover");
    } else {
      ev.dataTransfer!.dropEffect = "copy";
      marked?.classList.remove("dropTarget");
      marked = null;
      view.root.classList.add("dropHover");
    }
  });
  listing.addEventListener("dragleave", (ev) => {
    if (ev.relatedTarget instanceof Node && listing.contains(ev.relatedTarget)) return;
    unmark();
  });
  listing.addEventListener("drop", (ev) => {
    const drag = ours(ev);
    unmark();
    if (!ev.dataTransfer?.types.includes(DRAG_TYPE)) return;
    ev.preventDefault();
    endDrag(false);
    document.body.classList.remove("dragging");
    if (!drag || drag.entries.length === 0) {
      reportError(translate("err.dragNothing"));
      return;
    }
    setFocus(tab, side);
    const samePane = drag.fromTab === tab && drag.fromSide === side;
    const folder = folderTarget(tab, side, view, ev, drag);
    if (folder) {
      if (folder.entries.length === 0) return;
      if (samePane) void moveIntoFolder(tab, side, folder.entries, folder.entry.path);
      else void copyDragged(drag.fromTab, drag.fromSide, folder.entries, tab, side, folder.entry.path);
      return;
    }
    if (samePane) {
      setStatus(translate("status.sameSide"));
      return;
    }
    void copyDragged(drag.fromTab, drag.fromSide, drag.entries, tab, side, tab[side].dir);
  });

  // A pane head shows the folder of what is dropped on it.
  head.addEventListener("dragover", (ev) => {
    const drag = ours(ev);
    if (!drag || !sameFs(drag, tab, side)) return;
    ev.preventDefault();
    ev.dataTransfer!.dropEffect = "link";
    view.pathBar.classList.add("dropHover");
  });
  head.addEventListener("dragleave", (ev) => {
    if (ev.relatedTarget instanceof Node && head.contains(ev.relatedTarget)) return;
    view.pathBar.classList.remove("dropHover");
  });
  head.addEventListener("drop", (ev) => {
    view.pathBar.classList.remove("dropHover");
    const drag = ours(ev);
    if (!drag || !sameFs(drag, tab, side)) return;
    ev.preventDefault();
    endDrag(false);
    const folder = headFolder(drag.entries[0]);
    if (!folder) return;
    view.pathBar.value = folder;
    setFocus(tab, side);
    void listPane(tab, side, folder);
  });
}

function hitAt(x: number, y: number): PointHit | null {
  const hit = document.elementFromPoint(x, y);
  if (!hit) return null;
  if (hit.closest("#sidebar")) return { side: null, head: false, sidebar: true };
  const pane = hit.closest<HTMLElement>(".view:not([hidden]) .pane");
  const side = pane?.dataset.side === "local" || pane?.dataset.side === "remote" ? (pane.dataset.side as Side) : null;
  return { side, head: !!hit.closest(".pane-head"), sidebar: false };
}

/** Files from the system: into the folder of the pane they fell on, or that folder shown when they fell on its head. */
async function systemDrop(x: number, y: number, paths: unknown): Promise<void> {
  const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string" && p !== "") : [];
  const tab = page.current;
  if (!hasPanes(tab) || list.length === 0) return;
  if (copyDialogRunning()) {
    reportError(translate("copy.busy"));
    return;
  }
  if (modalOpen()) return;
  const place = resolveDropPoint(Number(x), Number(y), window.devicePixelRatio || 1, window.innerWidth, window.innerHeight, hitAt);
  if (!place) return;
  setFocus(tab, place.side);
  if (place.head) {
    try {
      await listPane(tab, place.side, await ResolveDir(list[0]));
    } catch (err) {
      reportError(err);
    }
    return;
  }
  await copyDroppedFiles(tab, place.side, list);
}

export function wireDrops(): void {
  on("files:dropped", (x: number, y: number, paths: unknown) => void systemDrop(x, y, paths));
}
