// Previews and thumbnails: the methods the page calls.
#include "app/bindings.h"

namespace oc {

void registerMediaBindings(Registry&, App&) {}

}  // namespace oc
