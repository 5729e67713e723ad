// Markdown to sanitised DOM: GitHub-flavoured Markdown through marked, then
// DOMPurify, which removes scripts, event handlers, javascript: addresses and the
// elements and attributes that could restyle, frame or submit anything. Images
// from other hosts are not loaded: each becomes a placeholder until the user asks
// for the remote images of this document, which the backend then fetches.

import DOMPurify from "dompurify";
import { Marked, type Tokens } from "marked";
import { translate } from "../i18n";
import { HeadingIds, isRemoteImage } from "./links";

/** Elements and attributes that never reach the preview. */
export const FORBID_TAGS = ["style", "form", "button", "textarea", "select", "iframe", "object", "embed", "link", "meta", "base"];
export const FORBID_ATTR = ["style"];

let ids = new HeadingIds();

const marked = new Marked({ gfm: true, async: false });
marked.use({
  renderer: {
    heading(this: { parser: { parseInline(tokens: Tokens.Heading["tokens"]): string } }, token: Tokens.Heading): string {
      return `<h${token.depth} id="${ids.next(token.text)}">${this.parser.parseInline(token.tokens)}</h${token.depth}>\n`;
    },
  },
});

const purify = DOMPurify(window);

/** The remote image addresses of the last rendering, in document order. */
let remoteFound: string[] = [];
/** Remote address → data URL the backend fetched, for documents whose remote images are allowed. */
let allowed: ReadonlyMap<string, string> | null = null;

purify.addHook("afterSanitizeAttributes", (node) => {
  if (!(node instanceof HTMLImageElement)) return;
  const src = node.getAttribute("src") ?? "";
  if (src.startsWith("data:image/")) return;
  node.removeAttribute("srcset");
  if (!isRemoteImage(src)) {
    // A relative picture has no file behind it on this page: nothing to fetch.
    node.removeAttribute("src");
    return;
  }
  remoteFound.push(src);
  const fetched = allowed?.get(src);
  if (fetched) {
    node.setAttribute("src", fetched);
    return;
  }
  node.removeAttribute("src");
  node.setAttribute("data-remote-src", src);
  node.classList.add("remote-blocked");
  node.setAttribute("alt", `${translate("md.remoteImage")}: ${node.getAttribute("alt") ?? ""}`.trim());
});

export interface Rendered {
  fragment: DocumentFragment;
  /** Addresses of the remote images in the document (loaded or not). */
  remote: string[];
}

/** The preview of `source`; `remoteImages` maps the remote images that may be shown to their fetched data. */
export function renderMarkdown(source: string, remoteImages: ReadonlyMap<string, string> | null = null): Rendered {
  ids = new HeadingIds();
  const html = marked.parse(source, { async: false }) as string;
  remoteFound = [];
  allowed = remoteImages;
  try {
    const fragment = purify.sanitize(html, {
      FORBID_TAGS,
      FORBID_ATTR,
      RETURN_DOM_FRAGMENT: true,
    }) as DocumentFragment;
    return { fragment, remote: [...new Set(remoteFound)] };
  } finally {
    allowed = null;
  }
}
