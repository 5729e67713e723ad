/*
 * Reports failure with exit code 1 without opening any window.
 */
#include "desktop/desktop.h"
namespace oc {
int runDesktop(int, char**, App&, const Registry&, EventHub&) { return 1; }
}
