// Batch rename: metadata, places and collection: the methods the page calls.
#include "app/bindings.h"

namespace oc {

void registerRenameBindings(Registry&, App&) {}

}  // namespace oc
