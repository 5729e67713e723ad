// Updates, settings transfer and what the operating system offers: the methods the page calls.
#include "app/bindings.h"

namespace oc {

void registerPlatformBindings(Registry&, App&) {}

}  // namespace oc
