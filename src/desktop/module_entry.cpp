// The entry the program looks up after loading the window's module.
#include "desktop/desktop.h"

extern "C" __attribute__((visibility("default"))) int orlithRunDesktop(int argc, char** argv, oc::App& app,
                                                                       const oc::Registry& registry,
                                                                       oc::EventHub& events) {
  return oc::runDesktop(argc, argv, app, registry, events);
}
