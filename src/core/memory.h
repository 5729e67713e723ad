// Advice to the kernel about how the program uses its memory.
#pragma once

#include <cstddef>

namespace oc {

// Asks for 2 MiB pages for the whole 2 MiB stretches inside a large buffer that is
// about to be filled from start to end (a loaded file, an answer of tens of
// megabytes). Each fresh 4 KiB page costs a fault on first touch, and in a virtual
// machine those faults were a third of the time a large file diff took. Buffers
// under 4 MiB are left alone; where the kernel does not offer such pages nothing
// changes.
void preferLargePages(const void* data, size_t bytes);

}  // namespace oc
