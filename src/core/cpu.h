// What the processor offers, asked in one place.
#pragma once

namespace oc {

// True when AES-GCM runs in hardware (AES and carry-less multiply instructions),
// where it costs about half of what ChaCha20-Poly1305 does.
bool cpuHasFastAesGcm();

}  // namespace oc
