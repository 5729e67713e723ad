/*
 * Records that the user was asked about the Markdown default as a configuration file whose
 * existence alone counts, written owner-only.
 */
#include "platform/defaultapp.h"

#include "core/atomic_file.h"
#include "core/config.h"
#include "fs/local_fs.h"

namespace oc {

std::string mdDefaultAskedFile() { return configFile("md-default-asked"); }

bool markdownDefaultAsked() {
  return localFs().stat(mdDefaultAskedFile()).has_value();
}

Status setMarkdownDefaultAsked() { return writeFileAtomic(mdDefaultAskedFile(), "1", 0600); }

}  // namespace oc
