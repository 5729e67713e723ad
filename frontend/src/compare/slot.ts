// What compare and merge need from the workbench, filled at start-up: adding a
// tab of their own (the diff view) and redrawing the tab strip after a rename.

import type { TabState } from "../model/state";

export interface TabHost {
  add?: (tab: TabState) => void;
  redraw?: () => void;
}

export const tabHost: TabHost = {};

/**
 * The AI help of the merge dialog. While it is not set the two AI buttons stay
 * disabled; once set, they follow the number of conflicts.
 */
export interface MergeAi {
  resolve: (segments: unknown[]) => Promise<{ lines: string[]; reason: string }[]>;
  preview: (segments: unknown[]) => Promise<string>;
}

export const mergeAi: { current?: MergeAi } = {};
