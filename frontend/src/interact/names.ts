// Kinds of entries by name, and which names a user may give. No DOM.

const ARCHIVE = /\.(zip|jar|tar|tar\.gz|tgz|tar\.xz|txz|tar\.bz2|tbz2|tar\.zst|7z|cpio|iso)$/i;
const MARKDOWN = /\.(md|markdown|mdown|mkd)$/i;

/** An archive that can be extracted: zip and jar, the tar family, 7z, cpio, ISO images; any case. */
export function isArchiveName(name: string): boolean {
  return ARCHIVE.test(name);
}

export function isMarkdownName(name: string): boolean {
  return MARKDOWN.test(name);
}

/**
 * Whether `name` can name one entry of a folder. A separator would make it a
 * path: the rename would move the entry elsewhere and the new folder would
 * come with parents that no undo removes. The page reads "\\" as a separator
 * on every side (parent folder, last component), so it is refused everywhere.
 */
export function validEntryName(name: string): boolean {
  if (name === "" || name === "." || name === "..") return false;
  return !name.includes("/") && !name.includes("\\") && !name.includes("\0");
}
