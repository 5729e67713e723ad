/*
 * Reports whether AES and carry-less multiply run in hardware: checked once at run time on x86,
 * fixed at compile time on ARM64.
 */
#include "core/cpu.h"

namespace oc {

bool cpuHasFastAesGcm() {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  static const bool fast = __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul");
  return fast;
#elif defined(__aarch64__) && defined(__ARM_FEATURE_AES)
  return true;
#else
  return false;
#endif
}

}  // namespace oc
