// What a click on a link in the Markdown preview does, and the ids headings get
// so that "#section" links have somewhere to go. No DOM here.

export type LinkAction = { do: "open"; url: string } | { do: "anchor"; id: string } | { do: "nothing" };

/** Web and mail addresses leave through the system's browser; "#id" scrolls; everything else does nothing. */
export function linkAction(href: string | null): LinkAction {
  const h = (href ?? "").trim();
  if (/^https?:\/\//i.test(h) || /^mailto:/i.test(h)) return { do: "open", url: h };
  if (h.startsWith("#")) {
    let id = h.slice(1);
    try {
      id = decodeURIComponent(id);
    } catch {
      // A stray "%" stays as it is.
    }
    return { do: "anchor", id };
  }
  return { do: "nothing" };
}

/** The id of a heading: lower case, punctuation dropped, spaces as "-" ("Set up, quickly!" → "set-up-quickly"). */
export function headingId(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s_-]/gu, "")
    .replace(/\s/g, "-");
}

/** Ids made unique within one document the way hosting sites do: "a", "a-1", "a-2". */
export class HeadingIds {
  private readonly seen = new Map<string, number>();

  next(text: string): string {
    const base = headingId(text) || "section";
    const n = this.seen.get(base) ?? 0;
    this.seen.set(base, n + 1);
    return n === 0 ? base : `${base}-${n}`;
  }
}

/** An image address that would be fetched from another host. */
export function isRemoteImage(src: string): boolean {
  return /^(https?:)?\/\//i.test(src.trim());
}
