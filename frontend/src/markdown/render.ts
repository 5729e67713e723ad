// Markdown to sanitised DOM: GitHub-flavoured Markdown through marked, then
// DOMPurify, which removes scripts, event handlers, javascript: addresses and the
// elements and attributes that could restyle, frame or submit anything. The
// document stays inside its preview: its ids and names carry a prefix, so none of
// them can stand for one of the page's own elements, and its classes (but those of
// code blocks) are dropped, so none picks up the page's styles. Images from other
// hosts are not loaded: each becomes a placeholder until the user asks for the
// remote images of this document, which the backend then fetches; every other
// address that media would load (posters, source sets, backgrounds, SVG links) is
// removed.

import DOMPurify from "dompurify";
import { Marked, type Tokens } from "marked";
import { translate } from "../i18n";
import { HeadingIds, isRemoteImage } from "./links";

/** Elements and attributes that never reach the preview. */
export const FORBID_TAGS = [
  "style", "form", "button", "textarea", "select", "iframe", "object", "embed", "link", "meta", "base",
  // Drawn above the page by the browser itself.
  "dialog", "portal",
];
export const FORBID_ATTR = [
  "style",
  // Attributes that point at another element by its id or name: the prefix keeps
  // them from finding one of the page's, and nothing of the preview needs them.
  "for", "form", "list", "usemap", "headers", "popover", "popovertarget", "popovertargetaction",
  "commandfor", "anchor", "aria-controls", "aria-describedby", "aria-labelledby", "aria-owns",
  "aria-activedescendant", "aria-details", "aria-errormessage", "aria-flowto",
];

/** What every id and name of the document starts with in the preview. */
export const ID_PREFIX = "user-content-";

/** Attributes through which an element other than a link or a picture would load an address. */
const LOADING_ATTRS = ["src", "srcset", "poster", "background", "href", "xlink:href", "data", "action", "formaction", "ping", "lowsrc", "dynsrc", "longdesc", "cite"];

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

/** Only the language marks of code blocks keep their class; the page's classes are the page's. */
function keepOwnClasses(node: Element): void {
  if (!node.hasAttribute("class")) return;
  const kept = [...node.classList].filter((c) => /^language-[\w+#.-]+$/.test(c));
  if (kept.length) node.setAttribute("class", kept.join(" "));
  else node.removeAttribute("class");
}

purify.addHook("afterSanitizeAttributes", (node) => {
  if (!(node instanceof Element)) return;
  keepOwnClasses(node);
  if (node instanceof HTMLAnchorElement) {
    node.removeAttribute("ping");
    return;
  }
  // The check boxes of task lists show and do nothing (other inputs go below).
  if (node instanceof HTMLInputElement) node.disabled = true;
  if (!(node instanceof HTMLImageElement)) {
    for (const attr of LOADING_ATTRS) node.removeAttribute(attr);
    return;
  }
  for (const attr of ["srcset", "lowsrc", "dynsrc", "longdesc"]) node.removeAttribute(attr);
  const src = node.getAttribute("src") ?? "";
  if (src.startsWith("data:image/")) return;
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
      // Ids and names get ID_PREFIX: "viewer" in a document is not the page's viewer.
      SANITIZE_NAMED_PROPS: true,
      RETURN_DOM_FRAGMENT: true,
    }) as DocumentFragment;
    // Only the check boxes of task lists are inputs of a document.
    for (const input of fragment.querySelectorAll("input")) if (input.type !== "checkbox") input.remove();
    return { fragment, remote: [...new Set(remoteFound)] };
  } finally {
    allowed = null;
  }
}
