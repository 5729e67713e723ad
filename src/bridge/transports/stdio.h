// The bridge as JSON lines: one message per line on standard input, answers and
// events one per line on standard output. For scripts, benchmarks and tests.
#pragma once

#include <cstdio>
#include <istream>

#include "bridge/dispatcher.h"
#include "bridge/events.h"

namespace oc {

// Serves until end of input, then waits for the calls still running; returns 0.
int runStdioBridge(const Registry& registry, EventHub& events, std::istream& in, std::FILE* out);

}  // namespace oc
