/*
 * Writes a file whole with an exact permission mode, synced to disk even when the file is new.
 */
#include "core/atomic_file.h"

#include "core/file_writer.h"

namespace oc {

Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  return replaceFile(path, data, WriteOptions{.mode = mode, .rule = ModeRule::Given, .syncNew = true});
}

}  // namespace oc
