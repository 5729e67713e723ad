/*
 * Advises 2 MiB pages only for the aligned stretch inside the buffer, and ignores what madvise
 * answers.
 */
#include "core/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace oc {

void preferLargePages(const void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t large = uintptr_t{2} << 20;
  if (bytes < 2 * large) return;
  const auto at = reinterpret_cast<uintptr_t>(data);
  // The start rounds up and the end rounds down: data at 3 MiB, 6 MiB long, gives begin 4 MiB and
  // end 8 MiB, so 4 MiB are advised.
  const uintptr_t begin = (at + large - 1) & ~(large - 1), end = (at + bytes) & ~(large - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace oc
