// What is known about a local photo or song: the one-line summaries the batch-rename
// dialog shows under each file (and hands to the AI as context), the EXIF primitives
// the rename tokens are built from, and the cleaning of texts into file-name words.
// Nothing here reports an error: an unreadable or damaged file gives empty items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/codec.h"

namespace oc {

// A decoded EXIF block: the few tags the program uses.
struct ExifBlock {
  std::string dateTime;  // "DateTimeOriginal", else "DateTime", as written in the file
  std::optional<std::string> make, model;
  bool makeIsText = false, modelIsText = false;  // stored as text (else exiv2's rendering)
  bool hasGps = false;
  double lat = 0, lon = 0;  // decimal degrees, south and west negative
};

// A capture time as the file writes it, split for names: "2024-07-14" and "18-02-51".
struct CaptureTime {
  std::string date, time;
};

// The extension of the last path element from its last "." on, lower-cased
// ("/a/B.JPG" -> ".jpg"); "" without a ".".
std::string lowerExt(std::string_view path);

// Surrounding white space removed, then surrounding double quotes.
std::string clean(std::string_view text);

// The nine characters / \ : * ? " < > | become spaces, runs of white space one space,
// and nothing is left at either end: a text fit for a file name ("a:b/c?d" -> "a b c d").
std::string safeName(std::string_view text);

// "YYYY:MM:DD hh:mm:ss" read as wall-clock time, the digits kept; nothing when the
// text is not a real date and time ("0000:00:00 00:00:00", month 13, ...).
std::optional<CaptureTime> parseCaptureTime(std::string_view text);

// The EXIF block of a local file: photos and raw formats are handed whole to the
// reader; PNG, HEIC, HEIF, WebP and AVIF are searched within their first 2 MiB for
// "Exif\0\0" and a TIFF header. Nothing for other files or when no block decodes.
std::optional<ExifBlock> decodeEXIF(const std::string& path);

// The camera for file names: the model, with the make in front unless the model
// already names it ("Canon" + "Canon EOS R6" -> "Canon EOS R6"), through safeName.
std::string cameraName(const ExifBlock& block);

// "Aufnahme=…; Kamera=…" of a photo, or "".
std::string readEXIF(const std::string& path);
// The tags of a song as written (texts trimmed; 0 for a number it does not carry).
struct AudioTags {
  std::string title, artist, album;
  unsigned track = 0, year = 0;
};
// Nothing when the file cannot be read as audio.
std::optional<AudioTags> audioTags(const std::string& path);

// "Titel=…; Interpret=…; Album=…; Track=…; Jahr=…" of a song, or "".
std::string readAudioTags(const std::string& path);
// The summary line: "Dateidatum=…" and the photo or audio items, joined by "; ".
std::string readMetadata(const std::string& path);
// One summary line per path, in order.
std::vector<std::string> readMetadataBatch(const std::vector<std::string>& paths);

// The values the rename pattern tokens insert for one file.
struct RenameMeta {
  std::string Date;    // YYYY-MM-DD: capture date, else file date
  std::string Time;    // hh-mm-ss
  std::string Camera;  // cameraName; empty without EXIF
  std::string Place;   // the nearest place through safeName; empty without a usable GPS position
  std::string Source;  // "exif", "file", or "" when neither gave a date
  // A song's tags through safeName; the track with at least two digits ("07").
  std::string Artist, Title, Album, Track, Year;

  static constexpr const char* tsName = "RenameMeta";
  static constexpr auto fields = std::make_tuple(
      field("date", &RenameMeta::Date), field("time", &RenameMeta::Time), field("camera", &RenameMeta::Camera),
      field("place", &RenameMeta::Place), field("source", &RenameMeta::Source), field("artist", &RenameMeta::Artist),
      field("title", &RenameMeta::Title), field("album", &RenameMeta::Album), field("track", &RenameMeta::Track),
      field("year", &RenameMeta::Year));
};

RenameMeta renameMeta(const std::string& path);
// One record per path, in order. The gazetteer starts loading at once on another
// thread, so that it is ready (or nearly) when the first photo with a position comes.
std::vector<RenameMeta> renameMetaBatch(const std::vector<std::string>& paths);

}  // namespace oc
