// The sample photos and song the media tests read: Debian's packages of two
// metadata libraries' test data, installed by .ci/install-deps. Nothing large is
// checked in; a test whose sample is missing is skipped.
#pragma once

#include <unistd.h>

#include <string>

namespace oc::testing {

inline const std::string kExifSamples = "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif";
// GPS 40°46'13"N 111°53'28"W (Salt Lake City), HTC ADR6400L.
inline const std::string kPhotoTemple = kExifSamples + "/samples/2012-12-19-21-38-40-sep-temple_square1.jpg";
// GPS 59°19'57"N 18°03'54"E (Stockholm), Apple iPhone 4S.
inline const std::string kPhotoStockholm = kExifSamples + "/samples/has-lens-info.jpg";
// GPS exactly 0, 0; HTC RAPH800.
inline const std::string kPhotoZeroGps = kExifSamples + "/samples/2011-05-07-13-02-49-sep-2011-05-07-13-02-49a.jpg";
inline const std::string kSong = "/usr/share/gocode/src/github.com/hjfreyer/taglib-go/taglib/testdata/BeatThee.mp3";

inline bool haveSample(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace oc::testing
