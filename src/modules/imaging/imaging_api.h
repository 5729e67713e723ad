// The imaging module's entry points (orlith-imaging.so): decode, scale down and
// encode as JPEG. Plain C types only, so the module needs nothing of liborlith.
#pragma once

#include <cstddef>

extern "C" {

struct OcScaled {
  unsigned char* data;  // the JPEG bytes, owned by the module: free with oc_imaging_free
  size_t size;
  int width;            // of the JPEG
  int height;
  int sourceWidth;      // of the decoded image
  int sourceHeight;
  char error[256];      // set when the call answers non-zero
};

// Scales the image in the file `path` (when not null) or in the `size` bytes at
// `bytes` so that its longer side is at most `maxSide` (never enlarged), flattens
// any transparency onto black and encodes it as a JPEG of `quality`. Images of
// more than `pixelLimit` pixels are refused after reading only their header.
// Answers 0 on success.
typedef int OcImagingScaleFn(const char* path, const unsigned char* bytes, size_t size, int maxSide, int quality,
                             unsigned long long pixelLimit, OcScaled* out);
int oc_imaging_scale(const char* path, const unsigned char* bytes, size_t size, int maxSide, int quality,
                     unsigned long long pixelLimit, OcScaled* out);

typedef void OcImagingFreeFn(OcScaled* img);
void oc_imaging_free(OcScaled* img);

// The dimensions of the image in the `size` bytes at `bytes`, from its header
// alone. Answers 0 when known, 1 for data that is none of the decoded formats,
// -1 for a header that cannot be read.
typedef int OcImagingProbeFn(const unsigned char* bytes, size_t size, int* width, int* height);
int oc_imaging_probe(const unsigned char* bytes, size_t size, int* width, int* height);

// Frees what the calling thread holds in the library; for threads that end.
typedef void OcImagingThreadDoneFn();
void oc_imaging_thread_done();
}
