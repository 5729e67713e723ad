// Starting external programs: always an argument vector, never a shell.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace oc {

// Starts argv[0] (looked up in PATH) with the arguments and does not wait for it.
// Its output goes nowhere; it does not become a zombie of ours.
Status spawnDetached(const std::vector<std::string>& argv);

}  // namespace oc
