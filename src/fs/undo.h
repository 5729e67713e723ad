// The backend's part of the page's undo: three small reversing steps. Each answers
// an outcome word instead of failing, because the page reverses a list of steps and
// counts those that did not work: "" done, "missing" (the item is gone), "exists"
// (the place to go back to is taken), "notempty", or an error text. Nothing is
// changed when the answer is "missing", "exists" or "notempty".
#pragma once

#include <string>

#include "fs/fs.h"

namespace oc {

inline constexpr const char* kUndoMissing = "missing";
inline constexpr const char* kUndoExists = "exists";
inline constexpr const char* kUndoNotEmpty = "notempty";

// Moves `current` back to `earlier`, on either side.
std::string undoMoveVia(Fs& fs, const std::string& current, const std::string& earlier);
// Removes `folder` if it is still empty.
std::string undoRmdirVia(Fs& fs, const std::string& folder);
// Removes `path`, a folder with everything below it (links not followed).
std::string undoRemoveVia(Fs& fs, const std::string& path);

}  // namespace oc
