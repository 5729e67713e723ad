/*
 * Builds without the server: runServe does nothing and returns 1.
 */
#include "serve/serve.h"
namespace oc {
int runServe(int, char**, App&, const Registry&, EventHub&, std::optional<int>) { return 1; }
}
