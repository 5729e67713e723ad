// The entry operations of one pane, on the local disk or on the tab's server:
// the pane decides which backend methods serve it.

import {
  DirSize,
  EntryDetails,
  LocalChmod,
  LocalDelete,
  LocalList,
  LocalMkdir,
  LocalRename,
  RemoteChmod,
  RemoteDelete,
  RemoteList,
  RemoteMkdir,
  RemoteRename,
  type DirSizeResult,
  type EntryDetails as Details,
  type FileEntry,
} from "../bridge/api.gen";
import { isLocalSide, type Side, type TabState } from "../model/state";
import { localIgnoresCase } from "../ui/env";

export interface SideFs {
  local: boolean;
  /** The tab's connection for a server pane, "" for the local disk. */
  connID: string;
  /** Whether names differing only in case are one entry here. */
  ignoresCase: boolean;
  list(folder: string): Promise<FileEntry[]>;
  mkdir(path: string): Promise<void>;
  rename(from: string, to: string): Promise<void>;
  remove(path: string, recursive: boolean): Promise<void>;
  chmod(path: string, mode: string, recursive: boolean): Promise<void>;
  dirSize(path: string): Promise<DirSizeResult>;
  /** The whole mode (set-id and sticky bits included) and a link's text. */
  details(path: string): Promise<Details>;
}

export function sideFs(tab: TabState, side: Side): SideFs {
  if (isLocalSide(tab, side))
    return {
      local: true,
      connID: "",
      ignoresCase: localIgnoresCase,
      list: async (f) => (await LocalList(f)) ?? [],
      mkdir: LocalMkdir,
      rename: LocalRename,
      remove: LocalDelete,
      chmod: LocalChmod,
      dirSize: (p) => DirSize("", p, true),
      details: (p) => EntryDetails("", p, true),
    };
  const id = tab.connID;
  return {
    local: false,
    connID: id,
    ignoresCase: false,
    list: async (f) => (await RemoteList(id, f)) ?? [],
    mkdir: (p) => RemoteMkdir(id, p),
    rename: (a, b) => RemoteRename(id, a, b),
    remove: (p, r) => RemoteDelete(id, p, r),
    chmod: (p, m, r) => RemoteChmod(id, p, m, r),
    dirSize: (p) => DirSize(id, p, false),
    details: (p) => EntryDetails(id, p, false),
  };
}
