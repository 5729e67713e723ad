#include "platform/defaultapp.h"

#include <sys/stat.h>

#include "core/atomic_file.h"
#include "core/config.h"

namespace oc {

std::string mdDefaultAskedFile() { return configFile("md-default-asked"); }

bool markdownDefaultAsked() {
  struct stat st{};
  return ::stat(mdDefaultAskedFile().c_str(), &st) == 0;
}

Status setMarkdownDefaultAsked() { return writeFileAtomic(mdDefaultAskedFile(), "1", 0600); }

}  // namespace oc
