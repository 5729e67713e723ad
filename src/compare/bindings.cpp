// Line diff, file diff, folder compare and three-way merge: the methods the page calls.
#include "app/bindings.h"

namespace oc {

void registerCompareBindings(Registry&, App&) {}

}  // namespace oc
