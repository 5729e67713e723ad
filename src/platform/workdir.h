// A working folder of the user's own (the update's downloads), and the clean-up of
// what an earlier run left in it. Nothing here follows a link or touches an entry
// that belongs to another user: a folder someone else can write is never worked in.
// Each platform has its file (workdir_posix.cpp, workdir_windows.cpp).
#pragma once

#include <string>

#include "core/error.h"

namespace oc {

// The folder at `path`, created with its missing parents (0700) and checked to be
// a folder, not a link, that belongs to the user; one that others may enter is
// narrowed to the owner. Another user's folder, or a link, is an error.
Result<std::string> makePrivateDir(const std::string& path);

// Removes what the user owns below `dir`, and `dir` itself when nothing is left in
// it. Links are removed as links; entries of other users stay, and so does a folder
// of the user's that still holds them. `dir` must be the user's own and closed to
// others (as makePrivateDir makes it): a link there, or a folder another user owns
// or may write, is refused before anything is removed. A missing `dir` is success.
Status removeOwnedEntries(const std::string& dir);

// Removes `path` when it is a plain file of the user's own (not a link, not a
// folder, not another user's); anything else stays.
void removeOwnedFile(const std::string& path);

}  // namespace oc
