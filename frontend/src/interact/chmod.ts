// The permissions dialog's arithmetic: nine boxes (owner, group, others ×
// read, write, execute) and the octal field, each set from the other. No DOM.

/** Bit values of the boxes, row by row: owner, group, others; columns read, write, execute. */
export const CHMOD_BITS: readonly (readonly number[])[] = [
  [0o400, 0o200, 0o100],
  [0o040, 0o020, 0o010],
  [0o004, 0o002, 0o001],
];

/**
 * The field's text after a box changed: four octal digits, the first being
 * the set-id and sticky digit the field held before (so ticking a box never
 * drops the sticky bit of a shared folder), the rest the nine boxes.
 */
export function octalFromBits(bits: number, before = ""): string {
  const special = /^[0-7]{4}$/.test(before) ? before[0] : "0";
  return special + (bits & 0o777).toString(8).padStart(3, "0");
}

/**
 * The boxes for the field's text, when it holds 3 or 4 octal digits; null
 * otherwise (the boxes then stay as they are while the user types). A fourth
 * digit (set-id and sticky bits) has no box.
 */
export function bitsFromOctal(text: string): number | null {
  if (!/^[0-7]{3,4}$/.test(text)) return null;
  return parseInt(text, 8) & 0o777;
}

/** Whether the field's text can be applied: one to four octal digits. */
export function validOctal(text: string): boolean {
  return /^[0-7]{1,4}$/.test(text);
}
