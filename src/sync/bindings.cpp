// One-way sync: compare, apply, plans and imports: the methods the page calls.
#include "app/bindings.h"

namespace oc {

void registerSyncBindings(Registry&, App&) {}

}  // namespace oc
