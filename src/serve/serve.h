// The page and the bridge for a browser on this machine: HTTP and WebSocket on
// 127.0.0.1 only, guarded by a random token printed once at start.
#pragma once

#include <optional>

#include "app/app.h"
#include "bridge/events.h"
#include "bridge/registry.h"

namespace oc {

// Serves until quit; prints "Serving on http://127.0.0.1:PORT/?token=TOKEN".
int runServe(int argc, char** argv, App& app, const Registry& registry, EventHub& events, std::optional<int> port);

}  // namespace oc
