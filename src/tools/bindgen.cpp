// Build step: writes the page's TypeScript wrappers from the method registry,
// touching the file only when its text changes.
#include <fstream>
#include <iostream>
#include <iterator>

#include "api/bindings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orlith-bindgen OUT.ts\n";
    return 2;
  }
  oc::EventHub events;
  oc::App app(events);
  oc::Registry registry;
  oc::registerAllBindings(registry, app);
  std::string text = registry.typescriptBindings();
  std::ifstream old(argv[1], std::ios::binary);
  std::string oldText((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (oldText != text) std::ofstream(argv[1], std::ios::binary) << text;
  return 0;
}
