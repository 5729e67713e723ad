// The settings dialog's AI section: which engine carries AI requests, whether the
// command-line tool is found, and the API key field. The key is write-only here:
// the page learns only whether one is stored and never shows or reads one back.

import { GetEngine, HasAnthropicKey, HasClaudeCLI, OpenURL, SetAnthropicKey, SetEngine } from "../bridge/api.gen";
import { translate } from "../i18n";
import { el } from "../ui/dom";

/** Where the AI provider lets a user create a key. */
export const KEY_PAGE_URL = "https://console.anthropic.com/settings/keys";
/** The form of a key, shown in the empty field while none is stored. */
const KEY_SAMPLE = "sk-ant-api03-…";

export interface AiSettingsSection {
  /** The section's element, to be placed into the settings dialog. */
  readonly root: HTMLElement;
  /** Fills the section from the backend; run on every opening of the dialog. */
  load(): Promise<void>;
  /** Stores the engine; throws its error. */
  saveEngine(): Promise<void>;
  /** Stores a typed key (trimmed, when not empty) and empties the field; throws the store's error. */
  saveKey(): Promise<void>;
}

function bound<K extends keyof HTMLElementTagNameMap>(tag: K, key: string, className = ""): HTMLElementTagNameMap[K] {
  const node = el(tag, className, translate(key));
  node.setAttribute("data-i18n", key);
  return node;
}

/** `hintKey` names where this platform keeps the key (its credential store). */
export function buildAiSettingsSection(hintKey = "settings.apikeyHint"): AiSettingsSection {
  const root = el("section", "ai-settings");
  root.append(bound("h3", "settings.ai"));

  // A label's text sits in a span of its own: translating the page sets a bound
  // element's whole text, which would take the control out of a bound label.
  const engineLabel = el("label");
  engineLabel.append(bound("span", "settings.aiAccess"), " ");
  const engine = el("select");
  engine.id = "aiEngine";
  for (const [value, key] of [
    ["", "engine.auto"],
    ["cli", "engine.cli"],
    ["api", "engine.api"],
  ] as const) {
    const option = bound("option", key);
    option.value = value;
    engine.append(option);
  }
  engineLabel.append(engine);

  const cliStatus = el("div", "ai-cli-status");
  cliStatus.id = "aiCliStatus";

  const keyLabel = el("label");
  keyLabel.append(bound("span", "settings.apikeyLabel"), " ");
  const key = el("input");
  key.id = "aiApiKey";
  key.type = "password";
  key.autocomplete = "off";
  key.spellcheck = false;
  keyLabel.append(key);

  const hint = el("div", "hint");
  const link = bound("a", "settings.createKey");
  link.href = "#";
  link.addEventListener("click", (ev) => {
    ev.preventDefault();
    OpenURL(KEY_PAGE_URL).catch(() => {});
  });
  hint.append(bound("span", hintKey), " ", link);

  root.append(engineLabel, cliStatus, keyLabel, hint);

  return {
    root,
    async load() {
      key.value = "";
      const [value, cli, stored] = await Promise.all([
        GetEngine().catch(() => ""),
        HasClaudeCLI().catch(() => false),
        HasAnthropicKey().catch(() => false),
      ]);
      engine.value = value === "cli" || value === "api" ? value : "";
      const statusKey = cli ? "settings.cliFound" : "settings.cliMissing";
      cliStatus.textContent = translate(statusKey);
      cliStatus.setAttribute("data-i18n", statusKey);
      cliStatus.classList.toggle("ok", cli);
      if (stored) {
        key.placeholder = translate("settings.apikeySaved");
        key.setAttribute("data-i18n-ph", "settings.apikeySaved");
      } else {
        key.placeholder = KEY_SAMPLE;
        key.removeAttribute("data-i18n-ph");
      }
    },
    async saveEngine() {
      await SetEngine(engine.value);
    },
    async saveKey() {
      const typed = key.value.trim();
      if (typed === "") return;
      await SetAnthropicKey(typed);
      key.value = "";
      key.placeholder = translate("settings.apikeySaved");
      key.setAttribute("data-i18n-ph", "settings.apikeySaved");
    },
  };
}
