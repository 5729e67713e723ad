// The one way a local file is written over: complete or not at all. The content
// goes to a new temporary sibling (".NAME.oc-<16 hex>", created exclusively, so no
// file or link of any name next to the target is opened or removed), gets its
// permissions, is flushed to disk when it replaces a file, and is renamed over the
// target only when every byte is there. A failure at any step removes the
// temporary and leaves the target as it was; errors name the target, never the
// temporary. docs/file-writer.md has the rules.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace oc {

// The content: called once with the new file open for writing (empty, at offset 0);
// writes every byte or returns why not. It may also set the file's times.
using FileContent = std::function<Status(int fd)>;

enum class ModeRule {
  KeepTarget,  // a replaced file keeps its permission bits (and owner where we may);
               // a new one gets WriteOptions::mode less the umask
  Given,       // the file gets exactly WriteOptions::mode, new or replaced
};

struct WriteOptions {
  unsigned mode = 0644;
  ModeRule rule = ModeRule::KeepTarget;
  // Flush a file that replaces nothing too (settings: a crash must not leave an
  // empty new file either). A replacing write is always flushed.
  bool syncNew = false;
  // Write a new target as an unnamed file linked in when complete, so that not even
  // a crash leaves a temporary behind (large copies).
  bool unnamedNew = false;
};

// Writes `target` with `content`:
// - a link at `target` is written through: the file it finally points to is
//   replaced and the link stays; a link that leads nowhere is replaced by the file;
// - a folder (or a link to one) and a special file are refused, and so is a file
//   that may not be written (as a truncating open would refuse it);
// - when the folder takes no new file but the file itself may be written, the file
//   is truncated and written in place (a failure then leaves it short).
Status replaceFile(const std::string& target, const FileContent& content, const WriteOptions& options = {});
Status replaceFile(const std::string& target, std::string_view data, const WriteOptions& options = {});

// The same for the entry `name` of the folder open as `dir` (see core/folder_at.h),
// with one difference: a link at `name` is never written through but replaced by
// the file, as the folder was reached without following links and nothing may be
// written outside it. Errors name `shown`.
Status replaceFileAt(int dir, const std::string& name, const std::string& shown, const FileContent& content,
                     const WriteOptions& options = {});

}  // namespace oc
