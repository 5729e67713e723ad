// Path identity and the guards that keep a copy, move or sync from writing onto its
// own source or into itself. The errors are codes the page translates.
#pragma once

#include <string>

#include "core/error.h"

namespace oc {

inline constexpr const char* kCopySameFile = "copy.err.sameFile";      // the target is the source itself
inline constexpr const char* kCopyIntoItself = "copy.err.intoItself";  // a folder into itself

// Absolute and cleaned, with every link resolved as far as the path exists: a path
// that does not exist yet is canonical up to its deepest existing ancestor.
std::string canonPath(const std::string& path);

// The comparable form of a local path: canonPath in Unicode NFC. Case is kept, as
// this platform's file systems tell "a" and "A" apart.
std::string pathKey(const std::string& path);

// The guard for copying one local item `source` to `target` (the full target path):
// same path or same file -> sameFile; a folder into itself or below -> intoItself.
Status copyTargetConflict(const std::string& source, const std::string& target);

// The guard for two synchronisation roots: equal -> sameFile, one inside the other
// -> intoItself, both existing and the same file -> sameFile.
Status syncRootsConflict(const std::string& a, const std::string& b);

// Both exist and are the same file (device and inode, links followed) -> sameFile.
// Compares identities only, never texts.
Status refuseSameFile(const std::string& source, const std::string& target);

}  // namespace oc
