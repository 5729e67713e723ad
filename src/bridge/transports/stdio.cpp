#include "bridge/transports/stdio.h"

#include <mutex>
#include <string>

namespace oc {

int runStdioBridge(const Registry& registry, EventHub& events, std::istream& in, std::FILE* out) {
  std::mutex writeMu;
  auto writeLine = [&](const std::string& text) {
    std::lock_guard lock(writeMu);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
  };
  int listener = events.attach(writeLine);
  {
    Dispatcher dispatcher(registry);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      dispatcher.handle(std::move(line), writeLine);
      line.clear();
    }
    dispatcher.waitIdle();
  }
  events.detach(listener);
  return 0;
}

}  // namespace oc
