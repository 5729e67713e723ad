// Batch rename: the dialog, wired once at start-up.

import "./rename.css";

export { openRename, wireRename } from "./dialog";
