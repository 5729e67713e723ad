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
  // 70 MB, sparse: listed larger than anything read whole for an image.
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
      {"huge.jpg", "none", "", 0, 0, false},  // "zu gross" stays inside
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

  // Not a video at all: nothing, and no temporary folder left behind.
  const std::string fake = home.path("fake.mkv");
  writeBytes(fake, "no video here");
  EXPECT_EQ(bridge.call("PreviewFile", {"", true, localRow(fake)})["kind"], "none");
}

}  // namespace
}  // namespace oc
