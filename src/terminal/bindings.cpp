// Local and SSH shells: the methods the page calls.
#include "app/bindings.h"

namespace oc {

void registerTerminalBindings(Registry&, App&) {}

}  // namespace oc
