// The Markdown editor of one tab: source on the left, the sanitised preview on
// the right, rendered 150 ms after the last keystroke, both columns scrolled
// together. Links never navigate the page; copying from the preview gives clean
// HTML; remote images stay placeholders until asked for, per document.

import "./markdown.css";
import { FetchRemoteImage, OpenURL } from "../bridge/api.gen";
import { translate } from "../i18n";
import { askConfirm, showAlert } from "../ui/dialogs";
import { byId, el } from "../ui/dom";
import { onMac } from "../ui/env";
import { showMenu } from "../ui/menu";
import { errorText, reportError, reportOk } from "../ui/status";
import { debounce } from "../ui/debounce";
import { linkAction } from "./links";
import { ID_PREFIX, renderMarkdown } from "./render";
import { readTextForEdit, saveTextSide, type TextDoc } from "./textio";

const RENDER_DELAY_MS = 150;

export interface EditorHost {
  /** The tab's name or dirty mark changed. */
  onDirty(dirty: boolean): void;
  /** Whether this editor's tab is the current one. */
  isCurrent(): boolean;
  onDefaultClick(): void;
}

export class MarkdownEditor {
  readonly root: HTMLElement;
  readonly defaultBtn: HTMLButtonElement;
  private readonly pathEl: HTMLElement;
  private readonly saveBtn: HTMLButtonElement;
  private readonly loadRemoteBtn: HTMLButtonElement;
  private readonly source: HTMLTextAreaElement;
  private readonly preview: HTMLElement;
  private doc: TextDoc | null = null;
  private dirty = false;
  private saving = false;
  private remote: string[] = [];
  /** Remote images of this document the user let in: address → fetched data. */
  private remoteData: Map<string, string> | null = null;
  private echo: HTMLElement | null = null;
  private readonly rerender = debounce(() => this.render(), RENDER_DELAY_MS);
  private readonly onCopy = (ev: ClipboardEvent) => this.copySelection(ev);

  constructor(
    readonly path: string,
    private readonly host: EditorHost,
  ) {
    this.root = el("div", "view md-view");
    this.root.dataset.path = path;
    const bar = el("div", "md-bar");
    this.pathEl = el("span", "md-path", path);
    this.defaultBtn = el("button", "", translate("md.makeDefault"));
    this.defaultBtn.hidden = true;
    this.defaultBtn.addEventListener("click", () => host.onDefaultClick());
    this.loadRemoteBtn = el("button", "md-remote", translate("md.loadRemote"));
    this.loadRemoteBtn.hidden = true;
    this.loadRemoteBtn.addEventListener("click", () => void this.loadRemoteImages());
    this.saveBtn = el("button", "primary", translate("diff.save"));
    this.saveBtn.hidden = true;
    this.saveBtn.addEventListener("click", () => void this.save());
    const reload = el("button", "tb", "⟳");
    reload.title = translate("act.reload");
    reload.addEventListener("click", () => void this.load());
    bar.append(this.pathEl, this.loadRemoteBtn, this.defaultBtn, this.saveBtn, reload);

    const cols = el("div", "md-cols");
    this.source = el("textarea", "md-source");
    this.source.spellcheck = false;
    this.source.setAttribute("aria-label", translate("md.source"));
    this.preview = el("div", "md-preview");
    this.preview.tabIndex = 0;
    this.preview.setAttribute("aria-label", translate("md.preview"));
    cols.append(this.source, this.preview);
    this.root.append(bar, cols);
    this.wire();
    document.addEventListener("copy", this.onCopy);
  }

  isDirty(): boolean {
    return this.dirty;
  }

  focusSource(): void {
    this.source.focus();
  }

  /** Loads (or reloads) the file; with unsaved changes only after the user agreed to drop them. */
  async load(): Promise<void> {
    if (this.dirty && !(await askConfirm(translate("md.discard")))) return;
    let doc: TextDoc;
    try {
      doc = await readTextForEdit(this.path);
    } catch (err) {
      reportError(err);
      return;
    }
    if (doc.error) {
      reportError(`${translate("md.err.open")} ${doc.error}`);
      return;
    }
    this.doc = doc;
    this.source.value = doc.text;
    this.remoteData = null;
    this.render();
    this.setDirty(false);
    this.pathEl.textContent = this.path;
    this.pathEl.title = this.path;
  }

  /**
   * Writes the source without asking, as long as the file on disk is still the one
   * loaded (or last saved) here; when it changed, only after the user agreed to
   * overwrite it. The tab is clean afterwards only if the text is still what was
   * written: typing during the save keeps it dirty.
   */
  async save(): Promise<void> {
    const doc = this.doc;
    if (!doc || !this.dirty || this.saving) return;
    this.saving = true;
    try {
      const text = this.source.value;
      const write = (expected: number) => saveTextSide(this.path, text.split("\n"), doc.eol, doc.finalNL, expected);
      let mod: number;
      try {
        mod = await write(doc.mod);
      } catch (err) {
        if (!errorText(err).startsWith("diff.err.changedOnDisk")) throw err;
        if (!(await askConfirm(translate("md.changedOnDisk", { path: this.path })))) return;
        mod = await write(0);
      }
      doc.mod = mod;
      doc.text = text;
      if (this.source.value === text) this.setDirty(false);
      reportOk(translate("diff.saved", { path: this.path }));
    } catch (err) {
      const text = errorText(err);
      await showAlert(text.startsWith("diff.err.") ? translate(text.split(/\s/)[0]) : text, "error");
    } finally {
      this.saving = false;
    }
  }

  /** Removes what outlives the view (the page-wide copy handler). */
  dispose(): void {
    document.removeEventListener("copy", this.onCopy);
  }

  private setDirty(dirty: boolean): void {
    this.dirty = dirty;
    this.saveBtn.hidden = !dirty;
    this.host.onDirty(dirty);
  }

  private render(): void {
    const { fragment, remote } = renderMarkdown(this.source.value, this.remoteData);
    this.remote = remote;
    this.preview.replaceChildren(fragment);
    this.loadRemoteBtn.hidden = remote.length === 0 || this.remoteData !== null;
  }

  /** Fetches this document's remote images through the backend; the page itself never contacts their hosts. */
  private async loadRemoteImages(): Promise<void> {
    const data = new Map<string, string>();
    await Promise.all(
      this.remote.map(async (url) => {
        try {
          const dataURL = await FetchRemoteImage(url);
          if (/^data:image\/[a-z0-9.+-]+;base64,/i.test(dataURL)) data.set(url, dataURL);
        } catch {
          // That picture stays a placeholder.
        }
      }),
    );
    this.remoteData = data;
    this.render();
  }

  private wire(): void {
    this.source.addEventListener("input", () => {
      if (!this.dirty) this.setDirty(true);
      this.rerender();
    });
    this.source.addEventListener("keydown", (ev) => {
      const mod = onMac ? ev.metaKey : ev.ctrlKey;
      if (ev.key === "Tab" && !ev.ctrlKey && !ev.metaKey && !ev.altKey) {
        ev.preventDefault();
        // Through the editing commands, so the browser's undo still works.
        if (!document.execCommand("insertText", false, "  ")) this.source.setRangeText("  ", this.source.selectionStart, this.source.selectionEnd, "end");
        return;
      }
      if (mod && !ev.altKey && ev.key.toLowerCase() === "s") {
        ev.preventDefault();
        void this.save();
      }
    });
    this.wireScrollSync(this.source, this.preview);
    this.wireScrollSync(this.preview, this.source);

    this.preview.addEventListener("click", (ev) => {
      const link = (ev.target as Element).closest("a");
      if (!link) return;
      ev.preventDefault();
      const action = linkAction(link.getAttribute("href"));
      if (action.do === "open") OpenURL(action.url).catch(reportError);
      else if (action.do === "anchor") {
        // Within the preview only, where every id carries the document's prefix.
        const want = ID_PREFIX + action.id;
        const target = Array.from(this.preview.querySelectorAll<HTMLElement>("[id], [name]")).find(
          (e) => e.id === want || e.getAttribute("name") === want,
        );
        target?.scrollIntoView({ block: "start" });
      }
    });
    this.preview.addEventListener("keydown", (ev) => {
      const mod = onMac ? ev.metaKey : ev.ctrlKey;
      if (mod && ev.key.toLowerCase() === "a") {
        ev.preventDefault();
        this.selectPreview();
      }
    });
    this.preview.addEventListener("contextmenu", (ev) => {
      ev.preventDefault();
      showMenu(
        byId("ctxMenu"),
        [
          {
            label: translate("menu.copyAll"),
            run: () => {
              this.selectPreview();
              document.execCommand("copy");
            },
          },
          { label: translate("menu.selectAll"), run: () => this.selectPreview() },
        ],
        ev.clientX,
        ev.clientY,
      );
    });
  }

  private selectPreview(): void {
    const range = document.createRange();
    range.selectNodeContents(this.preview);
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
  }

  /** Scrolling `from` scrolls `to` to the same share of its range; the echo of that is ignored for a frame. */
  private wireScrollSync(from: HTMLElement, to: HTMLElement): void {
    from.addEventListener("scroll", () => {
      if (this.echo === from) return;
      const range = from.scrollHeight - from.clientHeight;
      const share = range > 0 ? from.scrollTop / range : 0;
      this.echo = to;
      to.scrollTop = share * (to.scrollHeight - to.clientHeight);
      requestAnimationFrame(() => {
        if (this.echo === to) this.echo = null;
      });
    });
  }

  /** A selection inside the preview is copied as HTML without style, class or id, and as plain text. */
  private copySelection(ev: ClipboardEvent): void {
    if (!this.host.isCurrent()) return;
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return;
    const range = sel.getRangeAt(0);
    if (!this.preview.contains(range.commonAncestorContainer)) return;
    const box = document.createElement("div");
    box.append(range.cloneContents());
    for (const node of box.querySelectorAll("*")) for (const attr of ["style", "class", "id"]) node.removeAttribute(attr);
    ev.clipboardData?.setData("text/html", box.innerHTML);
    ev.clipboardData?.setData("text/plain", sel.toString());
    ev.preventDefault();
  }
}
