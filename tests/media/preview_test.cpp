// Previews as the viewer asks for them: what passes through, what is re-encoded and
// how small, text cut at 512 KiB, and what ends as "none" (with a reason only
// where the page is told one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "media/render.h"
#include "support/media.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::Bridge;
using testing::decodeDataUrl;
using testing::jpegSize;
using testing::localRow;
using testing::vips;

void writeBytes(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

TEST(Preview, LocalFilesOfEveryKind) {
  testing::TempHome home;
  const std::string d = home.path("p");
  home.makeDir("p");
  vips("black " + d + "/photo.jpg 300 200");
  vips("black " + d + "/pic.png 100 50");
  vips("black " + d + "/anim.gif 20 10");
  vips("black " + d + "/pic.webp 30 20");
  vips("black " + d + "/scan.tif 100 50");
  vips("black " + d + "/wide.tif 4000 1");
  vips("black " + d + "/big.tif 3000 2000");
  writeBytes(d + "/notes.txt", "Grüße\n");
  writeBytes(d + "/empty.txt", "");
  writeBytes(d + "/latin1.txt", "Gr\xfc\xdf" "e\n");
  writeBytes(d + "/zero.txt", std::string("a\0b", 3));
  writeBytes(d + "/bomb.png", testing::pngDeclaring(60000, 60000));
  writeBytes(d + "/photo.heic", "not really");
  // 70 MB, sparse: larger than anything read whole, but the decoder reads the disk
  // itself and needs only the picture at its start.
  writeBytes(d + "/huge.jpg", home.readFile(d + "/photo.jpg"));
  std::filesystem::resize_file(d + "/huge.jpg", 70'000'000);
  // A two-byte character across the 512 KiB cut.
  std::string text(524287, 'x');
  text += "é";
  text += std::string(600000 - text.size(), 'y');
  writeBytes(d + "/long.txt", text);

  struct Case {
    const char* name;
    const char* kind;
    const char* mime;   // for images
    int width, height;  // 0: passed through unchanged
    bool error;         // a reason for the page
  } cases[] = {
      {"photo.jpg", "image", "image/jpeg", 0, 0, false},
      {"pic.png", "image", "image/png", 0, 0, false},
      {"anim.gif", "image", "image/gif", 0, 0, false},
      {"pic.webp", "image", "image/webp", 0, 0, false},
      {"scan.tif", "image", "image/jpeg", 100, 50, false},  // re-encoded, never enlarged
      {"wide.tif", "image", "image/jpeg", 1600, 1, false},  // never 0 pixels high
      {"big.tif", "image", "image/jpeg", 1600, 1066, false},
      {"notes.txt", "text", "", 0, 0, false},
      {"huge.jpg", "image", "image/jpeg", 300, 200, false},  // re-encoded, not passed through
      {"photo.heic", "none", "", 0, 0, false},
      {"empty.txt", "none", "", 0, 0, true},
      {"latin1.txt", "none", "", 0, 0, false},
      {"zero.txt", "none", "", 0, 0, false},
      {"bomb.png", "none", "", 0, 0, true},
  };
  Bridge bridge;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = d + "/" + c.name;
    Json r = bridge.call("PreviewFile", {"", true, localRow(path)});
    ASSERT_FALSE(r.contains("callError")) << r.dump();
    EXPECT_EQ(r["kind"], c.kind);
    EXPECT_EQ(!r["error"].get<std::string>().empty(), c.error) << r["error"];
    if (std::string(c.kind) != "image") continue;
    std::string mime;
    std::string bytes = decodeDataUrl(r["dataURL"], &mime);
    EXPECT_EQ(mime, c.mime);
    if (c.width == 0) {
      EXPECT_EQ(bytes, home.readFile(path));
    } else {
      EXPECT_EQ(jpegSize(bytes), std::make_pair(c.width, c.height));
    }
  }

  Json bomb = bridge.call("PreviewFile", {"", true, localRow(d + "/bomb.png")});
  EXPECT_NE(bomb["error"].get<std::string>().find("60000"), std::string::npos) << bomb.dump();

  Json longText = bridge.call("PreviewFile", {"", true, localRow(d + "/long.txt")});
  EXPECT_EQ(longText["kind"], "text");
  EXPECT_TRUE(longText["truncated"]);
  EXPECT_TRUE(longText["text"].get<std::string>() == std::string(524287, 'x')) << longText["text"].get<std::string>().size();

  Json folder = bridge.call("PreviewFile", {"", true, localRow(d)});
  EXPECT_EQ(folder["kind"], "none");
  EXPECT_EQ(folder["error"], "");

  // A connection that is not open: "none" with the reason.
  Json gone = bridge.call("PreviewFile", {"s0123456789abcdef", false, localRow(d + "/notes.txt")});
  EXPECT_EQ(gone["kind"], "none");
  EXPECT_EQ(gone["error"], "nicht verbunden");
}

// Bytes of an image format's header alone, declaring `w` × `h` pixels.
std::string gifHeader(uint16_t w, uint16_t h) {
  return std::string("GIF89a") + char(w & 0xff) + char(w >> 8) + char(h & 0xff) + char(h >> 8) + std::string("\0\0\0", 3);
}
std::string le32(uint32_t v) { return {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)}; }
std::string rleBmp(uint32_t w, uint32_t h) {
  // File header, BITMAPINFOHEADER with 8-bit RLE, a palette of two, one end-of-bitmap code.
  std::string info = le32(40) + le32(w) + le32(h) + std::string("\x01\0\x08\0", 4) + le32(1) + le32(2) + le32(0) +
                     le32(0) + le32(2) + le32(0);
  std::string palette = le32(0) + le32(0xffffff);
  std::string body("\0\x01", 2);
  return "BM" + le32(uint32_t(14 + info.size() + palette.size() + body.size())) + le32(0) +
         le32(uint32_t(14 + info.size() + palette.size())) + info + palette + body;
}
std::string webpCanvas(uint32_t w, uint32_t h) {
  std::string chunk = "VP8X" + le32(10) + std::string("\0\0\0\0", 4) + le32(w - 1).substr(0, 3) + le32(h - 1).substr(0, 3);
  return "RIFF" + le32(uint32_t(4 + chunk.size())) + "WEBP" + chunk;
}

// The limit is on what is decoded, and it fails closed: a size that cannot be told
// is refused like one that is too large, and a JPEG shrunk while it loads is small
// whatever its full size.
TEST(Preview, PixelLimitOnWhatIsDecoded) {
  testing::TempHome home;
  home.makeDir("p");
  const std::string d = home.path("p");
  writeBytes(d + "/screen.gif", gifHeader(65535, 65535));
  writeBytes(d + "/rle.bmp", rleBmp(20000, 20000));
  writeBytes(d + "/canvas.webp", webpCanvas(16383, 16383));
  writeBytes(d + "/cut.png", testing::pngDeclaring(400, 300).substr(0, 20));
  vips("black " + d + "/medium-format.jpg 11648 8736");  // 101.8 megapixels
  vips("black " + d + "/panorama.jpg 30000 4000");
  vips("black " + d + "/panorama.png 30000 4000");

  struct Case {
    const char* name;
    int width, height;  // of the preview; 0: "none" with the reason
    int thumbW, thumbH;
  } cases[] = {
      {"screen.gif", 0, 0, 0, 0},
      {"rle.bmp", 0, 0, 0, 0},
      {"canvas.webp", 0, 0, 0, 0},
      {"cut.png", 0, 0, 0, 0},
      {"medium-format.jpg", 1600, 1200, 160, 120},
      {"panorama.jpg", 1600, 213, 160, 21},
      {"panorama.png", 0, 0, 0, 0},  // decoded whole: 120 megapixels
  };
  Bridge bridge;
  Json rows = Json::array();
  for (const auto& c : cases) rows.push_back(localRow(d + "/" + c.name));
  Json thumbs = bridge.call("ThumbsBatch", {"", d, true, true, rows});
  ASSERT_EQ(thumbs.size(), rows.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Json r = bridge.call("PreviewFile", {"", true, rows[i]});
    if (c.width == 0) {
      EXPECT_EQ(r["kind"], "none");
      EXPECT_TRUE(r["error"].get<std::string>().starts_with(kTooManyPixels)) << r.dump();
      EXPECT_EQ(thumbs[i]["dataURL"], "");
      continue;
    }
    std::string mime;
    EXPECT_EQ(jpegSize(decodeDataUrl(r["dataURL"], &mime)), std::make_pair(c.width, c.height));
    EXPECT_EQ(mime, "image/jpeg");
    EXPECT_EQ(jpegSize(decodeDataUrl(thumbs[i]["dataURL"])), std::make_pair(c.thumbW, c.thumbH));
  }
  // What the page would decode itself is weighed whole.
  EXPECT_FALSE(checkPixelLimit(home.readFile(d + "/medium-format.jpg"), "image/jpeg"));
  EXPECT_FALSE(checkPixelLimit(gifHeader(65535, 65535), "image/gif"));
  EXPECT_TRUE(checkPixelLimit("<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"));
}

// The image library makes no machine code at run time: it would live in a file
// of the runtime folder, and a full one would end the process.
TEST(Preview, NoCodeGeneratedAtRunTime) {
  testing::TempHome home;
  vips("black " + home.path("a.png") + " 64 64");
  ASSERT_TRUE(goScaleFile(home.path("a.png"), 16));
  EXPECT_FALSE(imagingMakesCode());
}

// Transparency has no place in a JPEG: it is flattened (onto black), not a failure.
TEST(Preview, TransparentImageScalesOntoBlack) {
  testing::TempHome home;
  const std::string png = home.path("alpha.png");
  vips("black " + png + " 400 200 --bands 4");
  auto img = goScaleFile(png, 160);
  ASSERT_TRUE(img) << img.error().message;
  EXPECT_EQ(std::make_pair(img->width, img->height), std::make_pair(160, 80));
  EXPECT_EQ(jpegSize(img->jpeg), std::make_pair(160, 80));
}

TEST(Preview, VideoFrame) {
  if (findFFmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed: no video frames here";
  testing::TempHome home;
  const std::string clip = home.path("short.mp4");
  // Half a second: the frame at one second does not exist, the first frame does.
  ASSERT_EQ(testing::run(findFFmpeg() + " -v error -f lavfi -i testsrc=duration=0.5:size=640x360:rate=10 -pix_fmt yuv420p '" +
                         clip + "'"),
            0);
  Bridge bridge;
  Json r = bridge.call("PreviewFile", {"", true, localRow(clip)});
  ASSERT_EQ(r["kind"], "image") << r.dump();
  EXPECT_EQ(jpegSize(decodeDataUrl(r["dataURL"])), std::make_pair(640, 360));

  // Larger than anything read whole: ffmpeg reads the disk itself (2.2 GB, sparse).
  const std::string big = home.path("big.mp4");
  ASSERT_EQ(testing::run(findFFmpeg() + " -v error -f lavfi -i testsrc=duration=2:size=320x180:rate=10 -pix_fmt yuv420p "
                         "-movflags +faststart '" + big + "'"),
            0);
  std::filesystem::resize_file(big, 2'200'000'000);
  Json frame = bridge.call("PreviewFile", {"", true, localRow(big)});
  ASSERT_EQ(frame["kind"], "image") << frame.dump();
  EXPECT_EQ(jpegSize(decodeDataUrl(frame["dataURL"])), std::make_pair(320, 180));

  // Not a video at all: nothing, and no temporary folder left behind.
  const std::string fake = home.path("fake.mkv");
  writeBytes(fake, "no video here");
  EXPECT_EQ(bridge.call("PreviewFile", {"", true, localRow(fake)})["kind"], "none");
}

}  // namespace
}  // namespace oc
