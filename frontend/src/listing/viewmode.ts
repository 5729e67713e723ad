// Which form a pane's listing takes: list, list with thumbnails, or tiles.

export type ListForm = "list" | "thumbs" | "tiles";

/** Key of a folder in the tile map: "L:" + folder for the local file system. */
export function localFolderKey(folder: string): string {
  return "L:" + folder;
}

/** Key of a server folder: "R:" + session id (or user@host) + ":" + folder. */
export function remoteFolderKey(session: { id?: string; user?: string; host?: string }, folder: string): string {
  const who = session.id || `${session.user ?? ""}@${session.host ?? ""}`;
  return `R:${who}:${folder}`;
}

export interface FormInputs {
  tilesInMap: boolean;
  /** The right pane of a local tab in follow mode always shows tiles. */
  forced: boolean;
  compare: boolean;
  /** The folder's own thumbnail switch, or the global one. */
  thumbs: boolean;
}

export function listForm(i: FormInputs): ListForm {
  if (i.compare) return "list";
  if (i.tilesInMap || i.forced) return "tiles";
  return i.thumbs ? "thumbs" : "list";
}

const THUMB_EXTS = new Set(
  (
    "jpg jpeg png gif webp bmp tif tiff heic heif avif cr2 nef arw dng raf orf psd svg ico pdf " +
    "mov mp4 m4v mkv avi webm wmv flv ts m2ts mpg mpeg"
  ).split(" "),
);

/** Files whose name ends in one of the image, raw, document or video extensions. */
export function isThumbCandidate(name: string): boolean {
  const dot = name.lastIndexOf(".");
  return dot > 0 && THUMB_EXTS.has(name.slice(dot + 1).toLowerCase());
}
