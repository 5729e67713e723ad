// The metadata module: EXIF blocks through exiv2 and audio tags through TagLib.
// Both libraries throw on damaged input (and may run out of memory on a hostile
// tag), so every entry point catches everything: a bad file answers "nothing
// found", never an exception across the module boundary.
#include "modules/metadata/metadata_api.h"

#include <exiv2/exiv2.hpp>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>

namespace {

void setUpOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Warnings about odd tags would go to the program's standard error.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // The XMP toolkit is not safe to set up from two threads at once.
    Exiv2::XmpParser::initialize();
  });
}

void send(OcMetaSink sink, void* ctx, int field, int isText, const std::string& text) {
  sink(ctx, field, isText, text.data(), text.size());
}

// A tag's text: text tags without their trailing zero bytes, others as exiv2 renders them.
bool sendTag(const Exiv2::ExifData& exif, const char* key, int field, OcMetaSink sink, void* ctx) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end()) return false;
  bool isText = it->typeId() == Exiv2::asciiString;
  std::string text = it->toString();
  if (isText) {
    size_t end = text.find_last_not_of('\0');
    text.resize(end == std::string::npos ? 0 : end + 1);
  }
  send(sink, ctx, field, isText ? 1 : 0, text);
  return true;
}

// Degrees, minutes and seconds as three rationals; false when one is not a number.
bool degrees(const Exiv2::ExifData& exif, const char* key, double& out) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() < 3) return false;
  double parts[3];
  for (long i = 0; i < 3; ++i) {
    Exiv2::Rational r = it->toRational(i);
    if (r.second == 0) return false;
    parts[i] = double(r.first) / double(r.second);
  }
  out = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
  return std::isfinite(out);
}

// "S" and "W" make the position negative; a missing reference counts as north or east.
bool negativeRef(const Exiv2::ExifData& exif, const char* key, char negative) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end()) return false;
  std::string ref = it->toString();
  return !ref.empty() && (ref[0] == negative || ref[0] == negative + ('a' - 'A'));
}

void report(const Exiv2::ExifData& exif, OcMetaSink sink, void* ctx, OcExifNumbers* numbers) {
  if (!sendTag(exif, "Exif.Photo.DateTimeOriginal", OC_EXIF_DATETIME, sink, ctx))
    sendTag(exif, "Exif.Image.DateTime", OC_EXIF_DATETIME, sink, ctx);
  sendTag(exif, "Exif.Image.Make", OC_EXIF_MAKE, sink, ctx);
  sendTag(exif, "Exif.Image.Model", OC_EXIF_MODEL, sink, ctx);
  double lat = 0, lon = 0;
  if (degrees(exif, "Exif.GPSInfo.GPSLatitude", lat) && degrees(exif, "Exif.GPSInfo.GPSLongitude", lon) &&
      lat <= 90.0 && lon <= 180.0) {
    numbers->hasGps = 1;
    numbers->lat = negativeRef(exif, "Exif.GPSInfo.GPSLatitudeRef", 'S') ? -lat : lat;
    numbers->lon = negativeRef(exif, "Exif.GPSInfo.GPSLongitudeRef", 'W') ? -lon : lon;
  }
}

}  // namespace

extern "C" int oc_exif_from_file(const char* path, OcMetaSink sink, void* ctx, OcExifNumbers* numbers) {
  *numbers = {};
  Exiv2::Image::AutoPtr image;
  try {
    setUpOnce();
    image = Exiv2::ImageFactory::open(path);
    if (image.get()) image->readMetadata();
  } catch (...) {
    // A file damaged after its EXIF block (cut off, a broken segment behind it)
    // still has the block that was read before the damage.
  }
  try {
    if (!image.get() || image->exifData().empty()) return 0;
    report(image->exifData(), sink, ctx, numbers);
    return 1;
  } catch (...) {
    *numbers = {};
    return 0;
  }
}

extern "C" int oc_exif_from_bytes(const unsigned char* data, size_t size, OcMetaSink sink, void* ctx,
                                  OcExifNumbers* numbers) {
  *numbers = {};
  // "Exif" and two zero bytes before the TIFF header, as in a JPEG; PNG's and
  // WebP's chunks hold the TIFF block bare.
  static const unsigned char prefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (size >= 6 && std::char_traits<char>::compare(reinterpret_cast<const char*>(data),
                                                   reinterpret_cast<const char*>(prefix), 6) == 0) {
    data += 6;
    size -= 6;
  }
  const bool tiff = size >= 8 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 0x2a && data[3] == 0) ||
                                  (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 0x2a));
  if (!tiff) return 0;
  try {
    setUpOnce();
    Exiv2::ExifData exif;
    if (Exiv2::ExifParser::decode(exif, data, uint32_t(std::min<size_t>(size, UINT32_MAX))) == Exiv2::invalidByteOrder ||
        exif.empty())
      return 0;
    report(exif, sink, ctx, numbers);
    return 1;
  } catch (...) {
    *numbers = {};
    return 0;
  }
}

extern "C" int oc_audio_tags(const char* path, OcMetaSink sink, void* ctx, OcAudioNumbers* numbers) {
  *numbers = {};
  try {
    TagLib::FileRef file(path, false);
    if (file.isNull() || !file.tag()) return 0;
    const TagLib::Tag* tag = file.tag();
    send(sink, ctx, OC_AUDIO_TITLE, 1, tag->title().to8Bit(true));
    send(sink, ctx, OC_AUDIO_ARTIST, 1, tag->artist().to8Bit(true));
    send(sink, ctx, OC_AUDIO_ALBUM, 1, tag->album().to8Bit(true));
    numbers->track = tag->track();
    numbers->year = tag->year();
    return 1;
  } catch (...) {
    *numbers = {};
    return 0;
  }
}
