import { describe, expect, it } from "vitest";
import { currentFolder, favouritesBesidePlaces, normalizeSidebarInfo, placeLabel, sideKey } from "./model";

const places = [
  { kind: "home", name: "ann", path: "/home/ann" },
  { kind: "documents", name: "Documents", path: "/home/ann/Documents" },
  { kind: "desktop", name: "Desktop", path: "C:\\Users\\Ann\\Desktop" },
];

describe("favourites beside places", () => {
  it("lists a favourite equal to a place once, as the place (trailing separators, case)", () => {
    const favs = ["/home/ann/Documents/", "c:\\users\\ann\\desktop\\", "/HOME/ANN", "/srv/data", "/srv/data/", "/srv/Other"];
    expect(favouritesBesidePlaces(places, favs)).toEqual(["/srv/data", "/srv/Other"]);
  });

  it.each([
    ["/home/ann/", "/home/ann"],
    ["C:\\Data\\\\", "c:\\data"],
    ["/", "/"],
    ["", "/"],
  ])("key of %j is %j", (path, key) => {
    expect(sideKey(path)).toBe(key);
  });
});

it("labels the home folder by its name and the others by message key", () => {
  expect(placeLabel(places[0])).toEqual({ text: "ann" });
  expect(placeLabel(places[1])).toEqual({ key: "place.documents" });
  expect(placeLabel({ kind: "music", name: "Music", path: "/m" })).toEqual({ text: "Music" });
});

it("tolerates a malformed SidebarPlaces answer", () => {
  expect(normalizeSidebarInfo(null)).toEqual({ places: [], volumes: [] });
  expect(normalizeSidebarInfo({ places: [{ kind: "home", path: "/h" }, { kind: "x" }, 3], volumes: null })).toEqual({
    places: [{ kind: "home", name: "", path: "/h" }],
    volumes: [],
  });
});

it("marks the focused pane's folder in a local tab and the left one in a session tab", () => {
  const base = { hasPanes: true, localDir: "/l", remoteDir: "/r" };
  expect(currentFolder({ ...base, session: false, focus: "remote" })).toBe("/r");
  expect(currentFolder({ ...base, session: false, focus: "local" })).toBe("/l");
  expect(currentFolder({ ...base, session: true, focus: "remote" })).toBe("/l");
  expect(currentFolder(null)).toBe(null);
});
