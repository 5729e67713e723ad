// Opening a file that a folder holds without ever waiting for it: a pipe, socket
// or device (also behind a link) is refused at once, before a byte is read, and a
// library that opens files by name is handed the very file that was checked.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/fileio.h"

namespace oc {

// Opens `path` for reading without blocking and keeps it only when it is a regular
// file; otherwise "open <path>: keine reguläre Datei (<what it is>)".
Result<UniqueFd> openRegularFile(const std::string& path);
// What a file of mode `mode` is, when it is no regular file ("Pipe", "Gerät").
std::string_view specialFileKind(unsigned mode);
// A name under which a library that opens files by name reaches exactly the file
// open at `fd`, whatever has been put at its path since.
std::string descriptorPath(int fd);

}  // namespace oc
