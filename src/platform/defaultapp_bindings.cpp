// The program as the default application for Markdown files: the methods the page calls.
#include "app/bindings.h"

namespace oc {

void registerDefaultAppBindings(Registry&, App&) {}

}  // namespace oc
