// Modules beside the program: libraries that only a few calls need (image decoding,
// photo and audio tags, HTTP, archives) are loaded on the first call that needs
// them, so a start of --stdio or --serve never pays for them.
#pragma once

#include <string_view>

#include "core/error.h"

namespace oc {

// The address of symbol in the module file `name` (e.g. "orlith-imaging.so") that
// lies in the program's folder. The module is loaded once and stays loaded; later
// calls, from any thread, return at once. A missing module or symbol is an error
// that names both.
Result<void*> moduleSymbol(std::string_view name, const char* symbol);

// moduleSymbol, cast to the function type the caller declares (an extern "C" entry).
template <class Fn>
Result<Fn*> moduleFunction(std::string_view name, const char* symbol) {
  auto sym = moduleSymbol(name, symbol);
  if (!sym) return std::unexpected(sym.error());
  return reinterpret_cast<Fn*>(*sym);
}

}  // namespace oc
