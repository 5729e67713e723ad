// The desktop window: Qt Widgets with a web view showing the embedded page.
#pragma once

#include "app/app.h"
#include "bridge/events.h"
#include "bridge/registry.h"

namespace oc {

// Runs the window until it closes; returns the process exit code.
int runDesktop(int argc, char** argv, App& app, const Registry& registry, EventHub& events);

}  // namespace oc
