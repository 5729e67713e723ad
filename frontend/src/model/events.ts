// The page's own events: a feature tells what happened, and whoever cares
// (usually a higher layer) listens, so no feature has to call up into the
// code that shows the consequences.

import type { Session } from "../bridge/api.gen";
import type { Side, TabState } from "./state";

export interface PageEvents {
  /** A pane shows a new listing (a folder entered or listed again). */
  "pane:listed": { tab: TabState; side: Side };
  /** The focused pane of a tab changed, or a tab became current. */
  "focus:changed": { tab: TabState; side: Side };
  /** The global favourite folders changed. */
  "favs:changed": readonly string[];
  /** The saved sessions were read anew. */
  "sessions:changed": readonly Session[];
  /** Tabs opened, closed, or changed what the saved tab list holds (follow mode). */
  "tabs:changed": void;
}

type Listener<T> = (payload: T) => void;

export class EventBus<Events> {
  private readonly listeners = new Map<keyof Events, Set<Listener<never>>>();

  /** Adds a listener; the returned function removes it again. */
  on<K extends keyof Events>(name: K, fn: Listener<Events[K]>): () => void {
    let set = this.listeners.get(name);
    if (!set) this.listeners.set(name, (set = new Set()));
    set.add(fn as Listener<never>);
    return () => set.delete(fn as Listener<never>);
  }

  /**
   * Calls the listeners in the order they were added. A listener that throws
   * does not keep the others from hearing the event.
   */
  emit<K extends keyof Events>(name: K, ...payload: Events[K] extends void ? [] : [Events[K]]): void {
    const set = this.listeners.get(name);
    if (!set) return;
    for (const fn of [...set]) {
      try {
        (fn as Listener<Events[K] | undefined>)(payload[0]);
      } catch (err) {
        console.error(`listener of ${String(name)} failed:`, err);
      }
    }
  }
}

export const events = new EventBus<PageEvents>();
