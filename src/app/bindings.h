// Every subsystem registers its bound methods here; the front ends call
// registerAllBindings once and never list methods themselves.
#pragma once

#include "app/app.h"
#include "bridge/registry.h"

namespace oc {

void registerAppBindings(Registry& registry, App& app);
void registerFsBindings(Registry& registry, App& app);
void registerRemoteBindings(Registry& registry, App& app);
void registerTransferBindings(Registry& registry, App& app);

inline void registerAllBindings(Registry& registry, App& app) {
  registerAppBindings(registry, app);
  registerFsBindings(registry, app);
  registerRemoteBindings(registry, app);
  registerTransferBindings(registry, app);
}

// The program's version, as the title and GetVersion show it.
inline constexpr const char* kVersion = "1.0.41";

}  // namespace oc
