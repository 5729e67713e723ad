// Decisions of drag and drop that need no DOM: where a drop from the system
// landed, which dragged entries may go into a folder, and which folder a
// drop on a pane head shows.

import type { Side } from "../model/state";
import { parentDir } from "../panes/paths";

/** What lies under a point of the window. */
export interface PointHit {
  /** The pane under the point, or null. */
  side: Side | null;
  /** The point is on that pane's head (title, path bar, buttons). */
  head: boolean;
  /** The point is on the sidebar, which takes system drops itself. */
  sidebar: boolean;
}

export interface DropPlace {
  side: Side;
  head: boolean;
}

/**
 * Where a drop from the system landed. Window systems report the point in
 * device pixels or in page pixels, so the scaled point is tried first and
 * then the point as given, each only inside the window. A drop on the
 * sidebar is the sidebar's (null). Without a pane under either point the
 * drop goes to the side of the window's half it fell into.
 */
export function resolveDropPoint(
  x: number,
  y: number,
  scale: number,
  width: number,
  height: number,
  hitAt: (x: number, y: number) => PointHit | null,
): DropPlace | null {
  const s = scale > 0 ? scale : 1;
  const inside = (px: number, py: number) => px >= 0 && py >= 0 && px < width && py < height;
  for (const [px, py] of [[x / s, y / s], [x, y]]) {
    if (!inside(px, py)) continue;
    const hit = hitAt(px, py);
    if (hit?.sidebar) return null;
    if (hit?.side) return { side: hit.side, head: hit.head };
  }
  const hit = inside(x, y) ? hitAt(x, y) : null;
  if (hit?.sidebar) return null;
  if (hit?.side) return { side: hit.side, head: hit.head };
  return { side: x > width / 2 ? "remote" : "local", head: false };
}

/** The folder a drop on a pane head shows: the first entry itself when it is a folder, else its parent. */
export function headFolder(entry: { path: string; isDir: boolean } | undefined): string | null {
  if (!entry) return null;
  return entry.isDir ? entry.path : parentDir(entry.path);
}
