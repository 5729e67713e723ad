// Every subsystem registers its bound methods here; the front ends call
// registerAllBindings once and never list methods themselves.
#pragma once

#include "app/app.h"
#include "core/version.h"
#include "bridge/registry.h"

namespace oc {

void registerAppBindings(Registry& registry, App& app);
void registerFsBindings(Registry& registry, App& app);
void registerRemoteBindings(Registry& registry, App& app);
void registerTransferBindings(Registry& registry, App& app);
void registerTerminalBindings(Registry& registry, App& app);
void registerCompareBindings(Registry& registry, App& app);
void registerSyncBindings(Registry& registry, App& app);
void registerMediaBindings(Registry& registry, App& app);
void registerRenameBindings(Registry& registry, App& app);
void registerArchiveBindings(Registry& registry, App& app);
void registerPlatformBindings(Registry& registry, App& app);
void registerDefaultAppBindings(Registry& registry, App& app);
void registerAiBindings(Registry& registry, App& app);

inline void registerAllBindings(Registry& registry, App& app) {
  registerAppBindings(registry, app);
  registerFsBindings(registry, app);
  registerRemoteBindings(registry, app);
  registerTransferBindings(registry, app);
  registerTerminalBindings(registry, app);
  registerCompareBindings(registry, app);
  registerSyncBindings(registry, app);
  registerMediaBindings(registry, app);
  registerRenameBindings(registry, app);
  registerArchiveBindings(registry, app);
  registerPlatformBindings(registry, app);
  registerDefaultAppBindings(registry, app);
  registerAiBindings(registry, app);
}

}  // namespace oc
