// Markdown tabs: one per file (opening it again selects the tab), named
// "✎ name", with "● " in front while there are unsaved changes.

import { closeConnectionManager } from "../connect/manager";
import { translate } from "../i18n";
import { MarkdownEditor } from "../markdown/editor";
import { makeDefault, markdownDefaultPrompt, updateDefaultButton } from "../markdown/defaultapp";
import { page, type TabState } from "../model/state";
import { baseName } from "../panes/paths";
import { askConfirm } from "../ui/dialogs";
import { addTab, newTab, renderTabBar, selectTab } from "./tabs";

const PROMPT_DELAY_MS = 700;

const editors = new WeakMap<TabState, MarkdownEditor>();

function tabName(path: string, dirty: boolean): string {
  return `${dirty ? "● " : ""}✎ ${baseName(path)}`;
}

export async function openMarkdown(path: string): Promise<void> {
  const open = page.tabs.find((t) => t.isMd && editors.get(t)?.path === path);
  if (open) {
    selectTab(open);
    return;
  }
  closeConnectionManager();
  const tab = newTab({ session: { name: tabName(path, false) }, isMd: true });
  const editor = new MarkdownEditor(path, {
    onDirty: (dirty) => {
      tab.session.name = tabName(path, dirty);
      renderTabBar();
    },
    isCurrent: () => page.current === tab,
    onDefaultClick: () => void makeDefault(() => void updateDefaultButton(editor.defaultBtn)),
  });
  editors.set(tab, editor);
  tab.view = editor.root;
  tab.onClose = () => editor.dispose();
  tab.mayClose = async () => !editor.isDirty() || (await askConfirm(translate("md.discard")));
  addTab(tab);
  await editor.load();
  void updateDefaultButton(editor.defaultBtn);
  setTimeout(() => void markdownDefaultPrompt(0, () => void updateDefaultButton(editor.defaultBtn)), PROMPT_DELAY_MS);
  editor.focusSource();
}
