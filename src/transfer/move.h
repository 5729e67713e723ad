// Moving entries into a folder of the same side by renaming them: immediate, within
// one volume, and never overwriting anything.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "fs/fs.h"

namespace oc {

// Renames each item into `folder` under its own name. Items already there, items
// whose target exists, and (locally) folders into themselves are skipped; a failed
// rename is counted. Answers "2 verschoben, 1 übersprungen, 1 Fehler" (zero parts
// after the first left out).
std::string moveInto(Fs& fs, bool local, const std::vector<std::string>& items, const std::string& folder);

}  // namespace oc
