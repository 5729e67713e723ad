// Where the system lets the user grant the program access to protected folders
// (asked for after permission errors in a sync).
#pragma once

namespace oc {

// Opens that place where the system has one; returns at once.
void openPrivacySettings();

}  // namespace oc
