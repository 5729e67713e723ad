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

// Formats decoded beyond the six the viewer promises, each only when the caller
// asks for it (by the file's extension): more decoder code for outside files.
enum OcImagingExtra {
  OC_IMAGING_HEIF = 1,  // HEIC, HEIF and AVIF through libheif
  OC_IMAGING_PDF = 2,   // the first page of a PDF through poppler
};

// Scales the image in the file `path` (when not null) or in the `size` bytes at
// `bytes` so that its longer side is at most `maxSide` (never enlarged), flattens
// any transparency onto black and encodes it as a JPEG of `quality`. `extra` is a
// set of OcImagingExtra. The limit of `pixelLimit` pixels applies to what is
// decoded, worked out from the header before any pixel: a JPEG shrunk while it
// loads counts at its shrunk size. Answers 0 on success.
typedef int OcImagingScaleFn(const char* path, const unsigned char* bytes, size_t size, int maxSide, int quality,
                             unsigned long long pixelLimit, unsigned extra, OcScaled* out);
int oc_imaging_scale(const char* path, const unsigned char* bytes, size_t size, int maxSide, int quality,
                     unsigned long long pixelLimit, unsigned extra, OcScaled* out);

typedef void OcImagingFreeFn(OcScaled* img);
void oc_imaging_free(OcScaled* img);

// The dimensions of the image in the `size` bytes at `bytes`, from its header
// alone. Answers 0 when known, 1 for data that is none of the decoded formats,
// -1 for a header that cannot be read.
typedef int OcImagingProbeFn(const unsigned char* bytes, size_t size, int* width, int* height);
int oc_imaging_probe(const unsigned char* bytes, size_t size, int* width, int* height);

// 1 when the library generates machine code at run time (it must not: the code
// lives in files of the runtime folder, and a full one ends the process).
typedef int OcImagingCodegenFn();
int oc_imaging_codegen();

// Frees what the calling thread holds in the library; for threads that end.
typedef void OcImagingThreadDoneFn();
void oc_imaging_thread_done();
}
