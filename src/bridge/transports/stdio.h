// The bridge as JSON lines: one message per line on standard input, answers and
// events one per line on standard output. For scripts, benchmarks and tests.
#pragma once

#include <cstdio>

#include "bridge/dispatcher.h"
#include "bridge/events.h"

namespace oc {

// Serves until end of input, then waits for the calls still running; returns 0.
int runStdioBridge(const Registry& registry, EventHub& events, std::FILE* in, std::FILE* out);

// Moves the protocol off descriptors 0 and 1: `in` and `out` receive private
// copies of them, and 0 and 1 become /dev/null and standard error. A program we
// start (an editor waited for) then inherits harmless descriptors and cannot
// read our requests or write into our answers.
bool detachStandardStreams(std::FILE*& in, std::FILE*& out);

}  // namespace oc
