// No real-time scanner to configure here: the check says so and adding fails plainly.
#include "platform/defender.h"

namespace oc {

DefenderInfo defenderCheck(const std::vector<std::string>&) { return DefenderInfo{false, std::nullopt}; }

Status defenderAddExclusions(const std::vector<std::string>&) {
  return fail("Virenscanner-Ausnahmen werden auf diesem System nicht unterstützt", ErrCode::BadArgument);
}

}  // namespace oc
