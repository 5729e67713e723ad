// Where a popup menu goes: at the pointer, moved left and up as far as needed
// to keep `margin` px from the window's right and bottom edges.

export interface Placement {
  left: number;
  top: number;
}

export function placeMenu(
  x: number,
  y: number,
  menuWidth: number,
  menuHeight: number,
  windowWidth: number,
  windowHeight: number,
  margin = 6,
): Placement {
  const left = Math.min(x, windowWidth - margin - menuWidth);
  const top = Math.min(y, windowHeight - margin - menuHeight);
  // A menu larger than the window starts at the top-left corner and scrolls.
  return { left: Math.max(0, left), top: Math.max(0, top) };
}
