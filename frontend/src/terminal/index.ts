// The terminal panel: what the rest of the page uses of it.
import "./terminal.css";

export {
  closeTabTerminals,
  closeTerminal,
  openTerminal,
  showTabTerminal,
  terminalFocused,
  terminalOpen,
  toggleTerminal,
  wireTerminals,
  zoomTerminal,
} from "./view";
