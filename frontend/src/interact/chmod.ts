// The permissions dialog's arithmetic: nine boxes (owner, group, others ×
// read, write, execute) and the octal field, each set from the other. No DOM.

/** Bit values of the boxes, row by row: owner, group, others; columns read, write, execute. */
export const CHMOD_BITS: readonly (readonly number[])[] = [
  [0o400, 0o200, 0o100],
  [0o040, 0o020, 0o010],
  [0o004, 0o002, 0o001],
];

/** The field's text after a box changed: "0" and the three octal digits of the boxes. */
export function octalFromBits(bits: number): string {
  return "0" + (bits & 0o777).toString(8).padStart(3, "0");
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

/**
 * The mode handed to the backend. Up to three digits keep each item's set-id and
 * sticky bits (which the listing does not show); a fourth digit other than "0"
 * sets them. The dialog's own "0" prefix is dropped, so applying the dialog as it
 * opened never strips the sticky bit of a shared folder.
 */
export function modeToApply(text: string): string {
  return text.replace(/^0(?=[0-7]{3}$)/, "");
}
