// Reading and writing the plans file through the backend, with the migration of
// old pattern syntax written back at once.

import { GetSyncPlans, SetSyncPlans } from "../bridge/api.gen";
import { reportError } from "../ui/status";
import { parsePlans, type SyncPlan } from "./model";

/** The stored plans (migrated; an unreadable list is empty). */
export async function loadPlans(): Promise<SyncPlan[]> {
  let text = "[]";
  try {
    text = await GetSyncPlans();
  } catch {
    // An unreadable list counts as empty.
  }
  const { plans, migrated } = parsePlans(text);
  if (migrated) await savePlans(plans);
  return plans;
}

/** Writes the whole list; a failure is reported and answers false. */
export async function savePlans(plans: readonly SyncPlan[]): Promise<boolean> {
  try {
    await SetSyncPlans(JSON.stringify(plans));
    return true;
  } catch (err) {
    reportError(err);
    return false;
  }
}

export function nameTaken(plans: readonly SyncPlan[], name: string): boolean {
  return plans.some((p) => p.name === name);
}
