// Small files on disk: read whole, and written whole so that a crash, a full disk
// or a second writer never leaves a torn file behind (the file writer of
// core/file_writer.h: temporary sibling, fsync, rename).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace oc {

// The file's bytes, unchanged.
Result<std::string> readFile(const std::string& path);

// The bytes of a regular file of at most `maxBytes`, for input from outside. It is
// opened without blocking and checked before the first read, so a FIFO or a device
// (/dev/zero) is refused at once ("keine reguläre Datei: <path>"); a longer file,
// also one that grows while it is read, is refused too ("Datei zu groß (mehr als N
// Bytes): <path>"). Links are followed: the user chose the path.
Result<std::string> readRegularFile(const std::string& path, size_t maxBytes);

// Replaces `path` with exactly `data`, permissions exactly `mode`, flushed to disk
// also when the file is new. A link at `path` is written through.
Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0600);

}  // namespace oc
