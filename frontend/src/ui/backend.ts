// Calls to backend methods that a build may not offer yet (connections,
// folder picker, thumbnails ...). Such a call answers "unbekannte Methode";
// the page then behaves as if the answer were empty, without any noise.

import { call } from "../bridge/runtime";
import { isUnknownMethod } from "./errortext";

const missing = new Set<string>();

/** `method`'s answer, or `fallback` when the backend does not have the method. Other errors reject. */
export async function optionalCall<T>(method: string, args: unknown[], fallback: T): Promise<T> {
  if (missing.has(method)) return fallback;
  try {
    return (await call(method, args)) as T;
  } catch (err) {
    if (!isUnknownMethod(err)) throw err;
    missing.add(method);
    return fallback;
  }
}

/** Whether the backend answered "unknown method" for it before. */
export function knownMissing(method: string): boolean {
  return missing.has(method);
}
