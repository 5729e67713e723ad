// The metadata module's entry points: EXIF through exiv2, audio tags through TagLib.
// Plain C types only, so that liborlith can call them through core/module.h. Texts
// are handed to a sink as they are found; no entry point throws or keeps state
// between calls, and every one may run on several threads at once.
#pragma once

#include <stddef.h>

extern "C" {

// Which text a sink receives.
enum OcMetaField {
  OC_EXIF_DATETIME = 1,       // "DateTimeOriginal", else "DateTime", as written ("YYYY:MM:DD hh:mm:ss")
  OC_EXIF_MAKE = 2,           // "Make"
  OC_EXIF_MODEL = 3,          // "Model"
  OC_AUDIO_TITLE = 10,
  OC_AUDIO_ARTIST = 11,
  OC_AUDIO_ALBUM = 12,
};

// One text of a file. `isText` is 1 when the tag is stored as text (ASCII), 0 when
// `text` is the reader's rendering of another type. `text` is not terminated.
typedef void (*OcMetaSink)(void* ctx, int field, int isText, const char* text, size_t len);

struct OcExifNumbers {
  int hasGps;  // 1 when a complete GPS position was decoded
  double lat;  // decimal degrees, south negative
  double lon;  // decimal degrees, west negative
};

struct OcAudioNumbers {
  unsigned track;
  unsigned year;
};

// Decodes the EXIF block of the file at `path` (JPEG, TIFF and the raw formats built
// on TIFF); the reader stops at the block and does not decode the image. Answers 1
// when a block was decoded, 0 otherwise.
typedef int OcExifFromFile(const char* path, OcMetaSink sink, void* ctx, OcExifNumbers* numbers);
// The same for bytes that begin with a TIFF header, or with "Exif", two zero bytes
// and a TIFF header.
typedef int OcExifFromBytes(const unsigned char* data, size_t size, OcMetaSink sink, void* ctx,
                            OcExifNumbers* numbers);
// Reads the tags of an audio file (ID3v1/v2, MP4 atoms, FLAC and Ogg comments).
// Answers 1 when the file could be read as audio, 0 otherwise.
typedef int OcAudioTags(const char* path, OcMetaSink sink, void* ctx, OcAudioNumbers* numbers);

int oc_exif_from_file(const char* path, OcMetaSink sink, void* ctx, OcExifNumbers* numbers);
int oc_exif_from_bytes(const unsigned char* data, size_t size, OcMetaSink sink, void* ctx, OcExifNumbers* numbers);
int oc_audio_tags(const char* path, OcMetaSink sink, void* ctx, OcAudioNumbers* numbers);
}
