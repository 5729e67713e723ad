// Which platform the page runs on, for the command modifier, the undo
// shortcut's label and the rules of local names.

function platformText(): string {
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  return nav.userAgentData?.platform || navigator.platform || "";
}

export const onMac = /mac/i.test(platformText());
export const onWindows = /win/i.test(platformText());
/** Local file systems that ignore the case of names (the usual setup of both). */
export const localIgnoresCase = onMac || onWindows;
