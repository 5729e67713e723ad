// The two popup menus: ctxMenu for context menus, bmMenu for favourites.

import { translate } from "../i18n";
import { byId, el } from "./dom";
import { placeMenu } from "./menuplace";

export type MenuItem =
  | { sep: true }
  | {
      label: string;
      run?: () => void;
      danger?: boolean;
      /** Run on right-click; the item then says so in its tooltip. */
      onRemove?: () => void;
    };

/** Rebuilds `menu` from the items and opens it at (x, y), kept 6 px inside the window. */
export function showMenu(menu: HTMLElement, items: readonly MenuItem[], x: number, y: number): void {
  closeMenus();
  const rows = items.map((item) => {
    if ("sep" in item) return el("div", "sep");
    const row = el("div", item.danger ? "mi danger" : "mi", item.label);
    if (!item.run) row.classList.add("inert");
    row.addEventListener("click", (ev) => {
      ev.stopPropagation();
      if (!item.run) return;
      closeMenus();
      item.run();
    });
    if (item.onRemove) {
      const remove = item.onRemove;
      row.title = translate("menu.rightClickRemove");
      row.addEventListener("contextmenu", (ev) => {
        ev.preventDefault();
        ev.stopPropagation();
        remove();
      });
    }
    return row;
  });
  menu.replaceChildren(...rows);
  menu.style.left = "0px";
  menu.style.top = "0px";
  menu.hidden = false;
  const { left, top } = placeMenu(x, y, menu.offsetWidth, menu.offsetHeight, window.innerWidth, window.innerHeight);
  menu.style.left = `${left}px`;
  menu.style.top = `${top}px`;
}

export function closeMenus(): void {
  for (const id of ["ctxMenu", "bmMenu"]) byId(id).hidden = true;
}

/** Popup menus close on a press outside them (favourites buttons toggle by themselves) and on Escape. */
export function wireMenus(): void {
  document.addEventListener(
    "pointerdown",
    (ev) => {
      const t = ev.target instanceof Element ? ev.target : null;
      if (t?.closest(".menu, .favBtn")) return;
      closeMenus();
    },
    true,
  );
  window.addEventListener("blur", closeMenus);
  for (const id of ["ctxMenu", "bmMenu"]) byId(id).addEventListener("contextmenu", (ev) => ev.preventDefault());
}
