// Archive extraction, local and on a server: the methods the page calls.
#include "app/bindings.h"

namespace oc {

void registerArchiveBindings(Registry&, App&) {}

}  // namespace oc
