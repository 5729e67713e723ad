// What the sidebar shows, decided without the DOM: places, favourites that are
// not already places, volumes, and which item marks the current folder.

import { baseName, sideKey } from "../panes/paths";

export { sideKey };

export interface SidePlace {
  kind: string;
  name: string;
  path: string;
}

export interface SidebarInfo {
  places: SidePlace[];
  volumes: SidePlace[];
}


/** The answer of SidebarPlaces, with anything malformed left out. */
export function normalizeSidebarInfo(data: unknown): SidebarInfo {
  const list = (v: unknown): SidePlace[] =>
    Array.isArray(v)
      ? v.filter(
          (p): p is SidePlace =>
            typeof p === "object" && p !== null && typeof p.path === "string" && p.path !== "" && typeof p.kind === "string",
        ).map((p) => ({ kind: p.kind, name: typeof p.name === "string" ? p.name : "", path: p.path }))
      : [];
  const rec = typeof data === "object" && data !== null ? (data as Record<string, unknown>) : {};
  return { places: list(rec.places), volumes: list(rec.volumes) };
}

/**
 * Favourites to list below the places: those whose key is neither a place's
 * nor that of an earlier favourite, in the backend's order.
 */
export function favouritesBesidePlaces(places: readonly SidePlace[], favourites: readonly string[]): string[] {
  const seen = new Set(places.map((p) => sideKey(p.path)));
  const out: string[] = [];
  for (const fav of favourites) {
    const key = sideKey(fav);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(fav);
  }
  return out;
}

const PLACE_ICONS: Record<string, string> = {
  home: "🏠",
  desktop: "🖥",
  documents: "📄",
  downloads: "⬇",
  pictures: "🖼",
};

const VOLUME_ICONS: Record<string, string> = {
  boot: "💽",
  disk: "💾",
  removable: "💾",
  net: "🌐",
};

export function placeIcon(kind: string): string {
  return PLACE_ICONS[kind] ?? "📁";
}

export function volumeIcon(kind: string): string {
  return VOLUME_ICONS[kind] ?? "💾";
}

/**
 * Label of a place: the home folder keeps its own name; the others are
 * message keys ("place." + kind) so they follow the page language. Returns
 * either {text} or {key}.
 */
export function placeLabel(place: SidePlace): { text: string } | { key: string } {
  if (place.kind === "home" || !(place.kind in PLACE_ICONS)) return { text: place.name || baseName(place.path) };
  return { key: "place." + place.kind };
}

/**
 * The folder the sidebar marks as current: the left pane's in a session tab,
 * the focused pane's in a local tab; none without panes.
 */
export function currentFolder(tab: { hasPanes: boolean; session: boolean; focus: "local" | "remote"; localDir: string; remoteDir: string } | null): string | null {
  if (!tab || !tab.hasPanes) return null;
  if (tab.session || tab.focus === "local") return tab.localDir;
  return tab.remoteDir;
}
