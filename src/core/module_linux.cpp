/*
 * Finds module files in the folder of the running executable and opens each one with dlopen at
 * most once. The handles stay in a process-wide map behind a mutex, so a later lookup only runs
 * dlsym.
 */
#include "core/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/paths.h"

namespace oc {

namespace {

std::string programFolder() {
  std::vector<char> self(4096);
  // readlink adds no terminating null, so the returned length builds the string; if it fails,
  // modules are looked for in the working folder.
  ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  return n > 0 ? parentPath(std::string(self.data(), size_t(n))) : std::string(".");
}

}  // namespace

Result<void*> moduleSymbol(std::string_view name, const char* symbol) {
  static std::mutex lock;
  // std::less<> lets find take the string_view without building a string.
  static std::map<std::string, void*, std::less<>> loaded;
  std::lock_guard guard(lock);
  auto it = loaded.find(name);
  if (it == loaded.end()) {
    std::string file = programFolder() + "/" + std::string(name);
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed load is not remembered, so the next call tries the file again.
    if (!handle) return fail("Modul nicht verfügbar: " + std::string(::dlerror()), ErrCode::Io);
    it = loaded.emplace(std::string(name), handle).first;
  }
  ::dlerror();
  // The dlerror call before this clears any stale message, so a null result is reported as a
  // missing symbol.
  void* sym = ::dlsym(it->second, symbol);
  if (!sym) return fail("Modul " + std::string(name) + " ohne " + symbol, ErrCode::Io);
  return sym;
}

}  // namespace oc
