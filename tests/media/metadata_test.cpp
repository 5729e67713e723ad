/*
 * Tests the metadata readers that feed the summary line and the rename fields. Files are written
 * into a throwaway home with a fixed modification time, so each expected line starts with the same
 * file date. Photos are EXIF blocks built by the fixture, songs are MP3s made by ffmpeg when it
 * can, and installed sample files are used only when present. Further cases check that damaged
 * input gives no crash, that EXIF is found inside PNG, WebP and other containers, and the rules
 * for camera names, file-safe text and capture times.
 */
#include "media/metadata.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "media/exif_fixture.h"
#include "media/samples.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::ExifSpec;

constexpr int64_t kStamp = 1720980175;  // 2024-07-14 18:02:55 UTC

// Formats in the machine's local time zone, the same way the file date is expected to appear;
// strftime returns the count of characters written, 0 when the buffer is too small.
std::string localText(int64_t t, const char* format) {
  time_t tt = time_t(t);
  struct tm tmv {};
  localtime_r(&tt, &tmv);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, format, &tmv));
}

// The file-date part that starts every summary line for an existing file, with the time written
// with hyphens.
std::string fileDate() { return "Dateidatum=" + localText(kStamp, "%Y-%m-%d %H-%M-%S"); }

// A file in the home with the fixed modification time.
std::string put(const testing::TempHome& home, const std::string& name, const std::string& data) {
  home.writeFile(name, data);
  // Fixes the modification time, so fileDate() matches whatever the content is.
  testing::setFileMtime(home.path(name), kStamp);
  return home.path(name);
}

// Copies a sample's bytes into the home so it gets the fixed modification time; an unreadable
// sample gives an empty file.
std::string copyOf(const testing::TempHome& home, const std::string& sample, const std::string& name) {
  std::ifstream in(sample, std::ios::binary);
  return put(home, name, std::string(std::istreambuf_iterator<char>(in), {}));
}

// A summary is the file date, then the capture time and camera when present, joined by "; ". A
// missing file gives an empty line.
TEST(Metadata, SummaryLines) {
  testing::TempHome home;
  const std::string canon = put(home, "c.JPG", testing::jpegWithExif({.make = "Canon", .model = "Canon EOS R6", .taken = "2023:07:14 18:02:51"}));
  const std::string noCamera = put(home, "d.jpeg", testing::jpegWithExif({.taken = "2023:07:14 18:02:51"}));
  // An all-zero capture time is rejected, and a make without a model adds no camera.
  const std::string onlyMake = put(home, "e.jpg", testing::jpegWithExif({.make = "Canon", .taken = "0000:00:00 00:00:00"}));
  // Only the start and end markers, so there is no EXIF at all.
  const std::string plainJpg = put(home, "plain.jpg", std::string("\xFF\xD8\xFF\xD9", 4));
  const std::string text = put(home, "notes.txt", "hello");
  struct {
    std::string path, want;
  } cases[] = {
      {canon, fileDate() + "; Aufnahme=2023-07-14 18-02-51; Kamera=Canon Canon EOS R6"},
      {noCamera, fileDate() + "; Aufnahme=2023-07-14 18-02-51"},
      {onlyMake, fileDate()},  // no capture time that is a time, no model
      {plainJpg, fileDate()},
      {text, fileDate()},
      {home.path("missing.jpg"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readMetadata(c.path), c.want) << c.path;

  // One line per path, in order, the missing one included.
  std::vector<std::string> paths{text, home.path("gone"), noCamera};
  // One line per path in the same order; the missing path gives an empty line rather than being
  // skipped.
  auto lines = readMetadataBatch(paths);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], cases[1].want);
  // An empty list gives an empty result.
  EXPECT_TRUE(readMetadataBatch({}).empty());
}

// Uses installed sample files and is skipped without them.
TEST(Metadata, SamplePhotoAndSong) {
  if (!testing::haveSample(testing::kPhotoStockholm) || !testing::haveSample(testing::kSong))
    GTEST_SKIP() << "sample files not installed";
  testing::TempHome home;
  EXPECT_EQ(readMetadata(copyOf(home, testing::kPhotoStockholm, "p.jpg")),
            fileDate() + "; Aufnahme=2014-09-01 15-03-47; Kamera=Apple iPhone 4S");
  EXPECT_EQ(readMetadata(copyOf(home, testing::kSong, "s.mp3")),
            fileDate() + "; Titel=Beat Thee; Interpret=Alexander Nakarada; "
                         "Album=Complete Discography (CC BY Attribution 4.0); Track=189; Jahr=2017");
}

TEST(Metadata, SongWithoutTrackAndYear) {
  testing::TempHome home;
  std::string out = home.path("t.mp3");
  // Makes a silent 0.2 s mono MP3 at 8 kHz with a padded title and an artist, and no track or
  // year.
  std::string cmd = "ffmpeg -v quiet -f lavfi -i anullsrc=r=8000:cl=mono -t 0.2 -metadata title='  Solo  ' "
                    "-metadata artist=Someone -c:a libmp3lame -y '" + out + "' </dev/null";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ffmpeg cannot make an MP3 here";
  // The padding around the title is trimmed, and absent tags leave no field.
  EXPECT_EQ(readAudioTags(out), "Titel=Solo; Interpret=Someone");
}

// Feeds random, empty and cut-off files to every reader; the only demand is that they return.
TEST(Metadata, DamagedFilesGiveNoCrash) {
  testing::TempHome home;
  std::mt19937 rng(7);
  std::string noise(64 * 1024, '\0');
  // 64 KiB of random bytes from a fixed seed, saved under several extensions so each format's
  // reader sees them.
  for (char& c : noise) c = char(rng());
  std::vector<std::string> paths{put(home, "random.jpg", noise), put(home, "random.mp3", noise),
                                 put(home, "random.png", noise), put(home, "random.nef", noise),
                                 put(home, "empty.jpg", "")};
  // A photo cut off inside its EXIF block, and the library's own broken samples.
  std::string full = testing::jpegWithExif({.make = "Canon", .model = "X", .taken = "2023:07:14 18:02:51"});
  // Half of a valid JPEG ends inside its EXIF block.
  paths.push_back(put(home, "cut.jpg", full.substr(0, full.size() / 2)));
  if (testing::haveSample(testing::kPhotoTemple)) {
    std::ifstream in(testing::kPhotoTemple, std::ios::binary);
    std::string photo(std::istreambuf_iterator<char>(in), {});
    // The first 3000 bytes of a real photo.
    paths.push_back(put(home, "truncated.jpg", photo.substr(0, 3000)));
  }
  // Broken EXIF samples are added only when they are installed.
  for (const char* broken : {"huge_tag_exif.jpg", "infinite_loop_exif.jpg", "max_uint32_exif.jpg"}) {
    std::string p = testing::kExifSamples + "/corrupt/" + broken;
    if (testing::haveSample(p)) paths.push_back(p);
  }
  for (const auto& p : paths) {
    std::string line = readMetadata(p);
    // A damaged file may still give its file date, but nothing after it is checked.
    EXPECT_TRUE(line.empty() || line.starts_with("Dateidatum=")) << p << ": " << line;
    (void)decodeEXIF(p);
    (void)renameMeta(p);
  }
}

// A PNG chunk: length, type, data and a CRC (never checked here).
std::string pngChunk(const std::string& type, const std::string& data) {
  // The length is big-endian and counts only the data; the CRC is four zero bytes.
  uint32_t n = uint32_t(data.size());
  return std::string{char(n >> 24), char((n >> 16) & 0xff), char((n >> 8) & 0xff), char(n & 0xff)} + type + data +
         std::string(4, '\0');
}
// A WebP chunk: type, little-endian length, data padded to an even length.
std::string webpChunk(const std::string& type, std::string data) {
  // The length is little-endian and records the unpadded size, while the data is padded to even.
  uint32_t n = uint32_t(data.size());
  if (data.size() % 2) data.push_back('\0');
  return type + std::string{char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char(n >> 24)} + data;
}

// For each container the EXIF block must be found when expected, and then it must give the same
// camera and capture time as a JPEG.
TEST(Metadata, ContainersAreScannedForTheExifMarker) {
  testing::TempHome home;
  const ExifSpec spec{.make = "Sony", .model = "ILCE-7M3", .taken = "2022:01:02 03:04:05"};
  // PNG signature followed by an IHDR chunk of 13 zero bytes.
  const std::string png = "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", std::string(13, '\0'));
  // The RIFF size field holds four dots instead of a size.
  const std::string webp = "RIFF....WEBP" + webpChunk("VP8X", std::string(10, '\0'));
  struct {
    std::string name, data;
    bool found;
  } cases[] = {
      {"a.png", png + testing::exifPayload(spec), true},
      {"a.WEBP", "RIFF....WEBPVP8X" + testing::exifPayload(spec), true},
      // The standard chunks hold the TIFF block bare; some writers prefix it.
      {"bare.png", png + pngChunk("eXIf", testing::tiffBlock(spec)) + pngChunk("IEND", ""), true},
      {"prefixed.png", png + pngChunk("eXIf", testing::exifPayload(spec)), true},
      {"bare.webp", webp + webpChunk("EXIF", testing::tiffBlock(spec)), true},
      {"stray.png", png + std::string(50, 'x') + testing::tiffBlock(spec), false},  // a TIFF header outside a chunk
      {"late.heic", std::string(2 * 1024 * 1024, 'x') + testing::exifPayload(spec), false},
      {"other.gif", "GIF89a" + testing::exifPayload(spec), false},
  };
  // A bare TIFF block counts only inside an eXIf or EXIF chunk. A marker after 2 MiB of filler, or
  // inside a GIF, is not found.
  for (const auto& c : cases) {
    const std::string path = put(home, c.name, c.data);
    auto block = decodeEXIF(path);
    // ASSERT stops the test at the first container whose result differs.
    ASSERT_EQ(block.has_value(), c.found) << c.name;
    if (!c.found) continue;
    // Make and model joined by a space.
    EXPECT_EQ(cameraName(*block), "Sony ILCE-7M3") << c.name;
    // The summary line carries the capture time as for a JPEG.
    EXPECT_EQ(readMetadata(path), fileDate() + "; Aufnahme=2022-01-02 03-04-05; Kamera=Sony ILCE-7M3") << c.name;
  }
  // A HEIC-named file with the Exif payload after some leading bytes still yields the capture time
  // and camera in the summary.
  const std::string heic = put(home, "phone.HEIC", "\0\0\0\x18" "ftypheic" + std::string(12, '\0') + "\0\0\0\x06" +
                                                       testing::exifPayload(spec));
  EXPECT_EQ(readMetadata(heic), fileDate() + "; Aufnahme=2022-01-02 03-04-05; Kamera=Sony ILCE-7M3");
  // Only the capture time is checked for the avif-named file.
  const std::string avif = put(home, "a.avif", "\0\0\0\x18" "ftypavif" + std::string(12, '\0') + testing::exifPayload(spec));
  EXPECT_TRUE(readMetadata(avif).contains("Aufnahme=2022-01-02 03-04-05"));
}

// Make and model are trimmed of spaces and zero bytes. The make is dropped when the model begins
// with it, ignoring case: "Canon" with "canon eos 5d" gives "canon eos 5d". "NIKON CORPORATION" is
// kept because "NIKON D750" does not begin with it.
TEST(Metadata, CameraNameAndTextCleaning) {
  struct {
    std::string make, model, want;
  } cameras[] = {
      {"Canon", "Canon EOS R6", "Canon EOS R6"},
      {"NIKON CORPORATION", "NIKON D750", "NIKON CORPORATION NIKON D750"},
      {std::string("  Apple \0\0", 10), "iPhone 4S", "Apple iPhone 4S"},
      {std::string("Canon\0 ", 7), "canon eos 5d", "canon eos 5d"},
      {"", "DSC-RX100", "DSC-RX100"},
      {"Odd/Make", "M:1?", "Odd Make M 1"},
  };
  for (const auto& c : cameras) {
    ExifBlock block;
    block.make = c.make;
    block.model = c.model;
    // Both fields are marked as text, as a decoded block would mark them.
    block.makeIsText = block.modelIsText = true;
    EXPECT_EQ(cameraName(block), c.want) << c.make << "|" << c.model;
  }
  // An empty block gives an empty name.
  EXPECT_EQ(cameraName(ExifBlock{}), "");

  struct {
    std::string in, safe;
  } names[] = {{"a:b/c?d", "a b c d"}, {"/\\:*?\"<>|", ""}, {"  x \t\n y  ", "x y"}, {"Lisboa\u00a0Centro", "Lisboa Centro"},
               {"São Paulo", "São Paulo"}};
  // Characters unsafe in file names become spaces, runs of whitespace including the no-break space
  // shrink to one, the ends are trimmed, and non-ASCII letters stay.
  for (const auto& n : names) EXPECT_EQ(safeName(n.in), n.safe) << n.in;
  EXPECT_EQ(clean("  \"Canon\"  "), "Canon");
  // Trimming gives "\" \"x\""; dropping the outer quote pair gives " \"x", and the inner space is
  // not trimmed again.
  EXPECT_EQ(clean(" \" \"x\" "), " \"x");
}

TEST(Metadata, CaptureTimeIsReadAsWritten) {
  // A leap day in a leap year is accepted; date and time come back with hyphens.
  auto t = parseCaptureTime("2024:02:29 23:59:59");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->date, "2024-02-29");
  EXPECT_EQ(t->time, "23-59-59");
  // Rejected: an all-zero value, an impossible date, month 13, hour 24, wrong separators, a
  // missing time, and blanks.
  for (const char* bad : {"0000:00:00 00:00:00", "2023:02:29 10:00:00", "2023:13:01 10:00:00", "2023:01:01 24:00:00",
                          "2023-01-01 10:00:00", "2023:01:01", "    :  :     :  :  "})
    EXPECT_FALSE(parseCaptureTime(bad)) << bad;
  // 19 characters plus two trailing zero bytes, as EXIF text often ends, are still accepted.
  EXPECT_TRUE(parseCaptureTime(std::string("2023:01:01 10:00:00\0\0", 21)));
}

// Photos fill date, time, camera and place, with Source telling whether date and time came from
// EXIF or from the file.
TEST(RenameMeta, DateTimeCameraPlaceAndSource) {
  testing::TempHome home;
  const std::string lisbon = put(home, "l.jpg", testing::jpegWithExif({.make = "Canon", .model = "Canon EOS R6",
                                                                        .taken = "2024:07:14 18:02:51",
                                                                        .gps = std::pair{38.7223, -9.1393}}));
  // GPS at 0,0 gives no place.
  const std::string zero = put(home, "z.jpg", testing::jpegWithExif({.taken = "2024:07:14 18:02:51", .gps = std::pair{0.0, 0.0}}));
  // Without a capture time, date and time fall back to the local modification time; a point at sea
  // gives no place.
  const std::string sea = put(home, "s.jpg", testing::jpegWithExif({.gps = std::pair{30.0, -40.0}}));
  const std::string plain = put(home, "p.txt", "x");
  struct {
    std::string path;
    RenameMeta want;
  } cases[] = {
      {lisbon, {"2024-07-14", "18-02-51", "Canon EOS R6", "Lisbon", "exif"}},
      {zero, {"2024-07-14", "18-02-51", "", "", "exif"}},
      {sea, {localText(kStamp, "%Y-%m-%d"), localText(kStamp, "%H-%M-%S"), "", "", "file"}},
      {plain, {localText(kStamp, "%Y-%m-%d"), localText(kStamp, "%H-%M-%S"), "", "", "file"}},
      {home.path("missing.jpg"), {}},
  };
  for (const auto& c : cases) {
    RenameMeta got = renameMeta(c.path);
    EXPECT_EQ(got.Date, c.want.Date) << c.path;
    EXPECT_EQ(got.Time, c.want.Time) << c.path;
    EXPECT_EQ(got.Camera, c.want.Camera) << c.path;
    EXPECT_EQ(got.Place, c.want.Place) << c.path;
    EXPECT_EQ(got.Source, c.want.Source) << c.path;
    // The song fields stay empty for photos and plain files.
    EXPECT_EQ(got.Artist + got.Title + got.Track, "") << c.path;
  }
  if (testing::haveSample(testing::kPhotoTemple)) {
    RenameMeta temple = renameMeta(testing::kPhotoTemple);
    EXPECT_EQ(temple.Place, "Salt Lake City");
    EXPECT_EQ(temple.Camera, "HTC ADR6400L");
    EXPECT_EQ(renameMeta(testing::kPhotoZeroGps).Place, "");
  }
}

// Songs give the tag tokens, cleaned for names; the track has two digits at least.
TEST(RenameMeta, SongTags) {
  testing::TempHome home;
  auto song = [&](const std::string& name, const std::string& tags) {
    std::string out = home.path(name);
    std::string cmd = "ffmpeg -v quiet -f lavfi -i anullsrc=r=8000:cl=mono -t 0.2 " + tags +
                      " -c:a libmp3lame -y '" + out + "' </dev/null";
    // An empty path marks that ffmpeg failed, which skips the test.
    return std::system(cmd.c_str()) == 0 ? out : std::string();
  };
  const std::string tagged = song("a.mp3", "-metadata title='Intro: Part 1' -metadata artist='AC/DC' "
                                           "-metadata album=' Live ' -metadata track=7/12 -metadata date=2019");
  const std::string bare = song("b.mp3", "-metadata title=Solo");
  if (tagged.empty() || bare.empty()) GTEST_SKIP() << "ffmpeg cannot make an MP3 here";
  RenameMeta a = renameMeta(tagged);
  // The colon is dropped and the slash in AC/DC becomes a space, as safeName does.
  EXPECT_EQ(a.Title, "Intro Part 1");
  EXPECT_EQ(a.Artist, "AC DC");
  EXPECT_EQ(a.Album, "Live");
  // Track "7/12" keeps only the number, padded to two digits.
  EXPECT_EQ(a.Track, "07");
  EXPECT_EQ(a.Year, "2019");
  EXPECT_EQ(a.Source, "file");
  RenameMeta b = renameMeta(bare);
  EXPECT_EQ(b.Title, "Solo");
  EXPECT_EQ(b.Artist + b.Album + b.Track + b.Year, "");
  // A three-digit track keeps its three digits.
  if (testing::haveSample(testing::kSong)) EXPECT_EQ(renameMeta(testing::kSong).Track, "189");
}

}  // namespace
}  // namespace oc
