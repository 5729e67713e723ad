#include "platform/privacy.h"

namespace oc {

// Access here is the file permissions, which the program shows and changes
// itself: there is no system page to open.
void openPrivacySettings() {}

}  // namespace oc
