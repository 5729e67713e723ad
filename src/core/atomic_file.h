// Small files on disk: read whole, and written whole so that a crash, a full disk
// or a second writer never leaves a torn file behind (temporary sibling, fsync,
// rename over the target).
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

// Replaces `path` with exactly `data`, permissions `mode`. The text goes to a unique
// temporary sibling first (created exclusively, so that nothing planted under a
// guessable name can redirect the write) and is renamed over the target once it is
// on disk.
Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0600);

// The platform's text for errno, as the page shows it.
std::string systemErrorText(int err);

}  // namespace oc
