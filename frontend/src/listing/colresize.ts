// Column width handles of the listing headers. One width record for all
// listings: the widths are CSS variables on the document root, so a drag
// resizes that column in every pane at once.

import { storageGet, storageSet } from "../ui/dom";
import { draggedWidth, parseColumnWidths, type ColumnWidths, type ResizableColumn } from "./columns";

const STORAGE_KEY = "orlith.colw";

let widths: ColumnWidths = parseColumnWidths(null);

function publish(col: ResizableColumn): void {
  document.documentElement.style.setProperty(`--col-${col}`, `${widths[col]}px`);
}

/** Reads the stored widths (defaults when unreadable) and applies them. */
export function loadColumnWidths(): void {
  widths = parseColumnWidths(storageGet(STORAGE_KEY));
  for (const col of ["size", "perm", "date"] as const) publish(col);
}

export function attachColumnGrip(grip: HTMLElement, col: ResizableColumn, cell: HTMLElement): void {
  grip.addEventListener("pointerdown", (ev) => {
    if (ev.button !== 0) return;
    ev.preventDefault();
    ev.stopPropagation();
    const startX = ev.clientX;
    const startWidth = cell.getBoundingClientRect().width;
    grip.setPointerCapture(ev.pointerId);
    grip.classList.add("active");
    const move = (e: PointerEvent) => {
      widths = { ...widths, [col]: draggedWidth(startWidth, e.clientX - startX) };
      publish(col);
    };
    const up = () => {
      grip.removeEventListener("pointermove", move);
      grip.removeEventListener("pointerup", up);
      grip.removeEventListener("pointercancel", up);
      grip.classList.remove("active");
      storageSet(STORAGE_KEY, JSON.stringify(widths));
    };
    grip.addEventListener("pointermove", move);
    grip.addEventListener("pointerup", up);
    grip.addEventListener("pointercancel", up);
  });
  // A click on the handle never sorts.
  grip.addEventListener("click", (ev) => ev.stopPropagation());
}
