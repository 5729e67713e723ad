// Thumbnails: one answer per row, the folder's switch, cache hits that never
// decode, and cache entries that are whole or absent, also when a server
// connection dies in the middle of a batch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

#include "media/thumbs.h"
#include "support/media.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::Bridge;
using testing::decodeDataUrl;
using testing::jpegSize;
using testing::localRow;
using testing::Sshd;
using testing::vips;
namespace fsys = std::filesystem;

bool wholeJpeg(const std::string& b) {
  return b.size() > 4 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8 && uint8_t(b[b.size() - 2]) == 0xFF &&
         uint8_t(b[b.size() - 1]) == 0xD9;
}

TEST(Thumbs, OneResultPerRowAndCacheHitsWithoutDecoding) {
  testing::TempHome home;
  const std::string d = home.path("photos");
  home.makeDir("photos/sub");
  vips("black " + d + "/a.jpg 800 600");
  vips("black " + d + "/b.png 100 400");
  home.writeFile("photos/c.txt", "text");
  home.writeFile("photos/d.heic", "undecodable");
  std::ofstream(d + "/bomb.png", std::ios::binary) << testing::pngDeclaring(60000, 60000);
  Json rows = {localRow(d + "/a.jpg"), localRow(d + "/sub"), localRow(d + "/c.txt"), localRow(d + "/b.png"),
               localRow(d + "/d.heic"), localRow(d + "/bomb.png")};

  Bridge bridge;
  ASSERT_FALSE(bridge.call("FolderThumbsEnabled", {"", d, true}).get<bool>());
  ASSERT_EQ(bridge.call("SetFolderThumbs", {"", d, true, true}), Json());
  ASSERT_TRUE(bridge.call("FolderThumbsEnabled", {"", d, true}).get<bool>());
  EXPECT_EQ(home.readFile(d + "/.orlith-commander/folder.json"), "{\n  \"thumbnails\": true\n}\n");

  Json out = bridge.call("ThumbsBatch", {"", d, true, false, rows});
  ASSERT_EQ(out.size(), rows.size()) << out.dump();
  EXPECT_EQ(jpegSize(decodeDataUrl(out[0]["dataURL"])), std::make_pair(160, 120));
  EXPECT_EQ(jpegSize(decodeDataUrl(out[3]["dataURL"])), std::make_pair(40, 160));
  for (int i : {1, 2}) EXPECT_EQ(out[i], (Json{{"path", ""}, {"dataURL", ""}})) << i;
  for (int i : {4, 5}) {  // candidates that cannot be rendered: their path, no picture
    EXPECT_EQ(out[i]["path"], rows[i]["path"]);
    EXPECT_EQ(out[i]["dataURL"], "");
  }
  EXPECT_EQ(bridge.call("GetVersion", Json::array()), kVersion);  // the bomb took nothing down

  // Two entries, both whole; nothing for what could not be rendered.
  const std::string cache = d + "/.orlith-commander/thumbs";
  EXPECT_EQ(testing::namesIn(cache).size(), 2u);
  const std::string entry = cache + "/" + thumbKey(FileEntry{.Name = "a.jpg", .Size = rows[0]["size"].get<int64_t>(),
                                                              .ModTime = rows[0]["modTime"].get<std::string>()});
  ASSERT_TRUE(wholeJpeg(home.readFile(entry)));

  // Listed again: served from the cache, even with the picture itself gone, and
  // the entry is not written again.
  testing::setFileMtime(entry, 1'000'000'000);
  fsys::remove(d + "/a.jpg");
  Json again = bridge.call("ThumbsBatch", {"", d, true, false, Json{rows[0]}});
  EXPECT_EQ(again[0]["dataURL"], out[0]["dataURL"]);
  EXPECT_EQ(testing::fileMtime(entry), 1'000'000'000);

  // A cut-off entry is no hit: it is rendered and written whole again.
  vips("black " + d + "/a.jpg 800 600");
  std::string whole = home.readFile(entry);
  std::ofstream(entry, std::ios::binary) << whole.substr(0, whole.size() / 2);
  Json repaired = bridge.call("ThumbsBatch", {"", d, true, false, Json{localRow(d + "/a.jpg")}});
  EXPECT_FALSE(repaired[0]["dataURL"].get<std::string>().empty());

  // Off removes the meta folder with its cache; off again does nothing.
  EXPECT_EQ(bridge.call("SetFolderThumbs", {"", d, true, false}), Json());
  EXPECT_FALSE(fsys::exists(d + "/.orlith-commander"));
  EXPECT_EQ(bridge.call("SetFolderThumbs", {"", d, true, false}), Json());

  // The central cache lives in the configuration folder.
  Json central = bridge.call("ThumbsBatch", {"", d, true, true, Json{rows[3]}});
  EXPECT_FALSE(central[0]["dataURL"].get<std::string>().empty());
  EXPECT_EQ(testing::namesIn(home.configPath("thumbs")).size(), 1u);
}

TEST(Thumbs, CentralKeysKeepHostsApart) {
  FileEntry row{.Name = "a.jpg", .Path = "/srv/a.jpg", .Size = 10, .ModTime = "2024-01-02 03:04"};
  EXPECT_NE(thumbKeyCentral("remote:10.0.0.1:22", row), thumbKeyCentral("remote:10.0.0.2:22", row));
  EXPECT_NE(thumbKeyCentral("local", row), thumbKeyCentral("remote:10.0.0.1:22", row));
  EXPECT_EQ(thumbKey(row).size(), 44u);
  // Per folder, the name, size and minute decide; the folder is not part of it.
  FileEntry elsewhere = row;
  elsewhere.Path = "/other/a.jpg";
  EXPECT_EQ(thumbKey(row), thumbKey(elsewhere));
}

std::string sha1Hex(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha1(), nullptr);
  std::string out;
  static constexpr char hex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < len; ++i) out += {hex[md[i] >> 4], hex[md[i] & 15]};
  return out;
}

// A folder's cache is never used through a link or when someone else owns it (the
// central one serves), and a picture planted under a name that could be worked out
// from the listing is never shown.
TEST(Thumbs, FolderCacheOnlyWhenItIsOurs) {
  testing::TempHome home;
  home.makeDir("elsewhere");
  const std::string elsewhere = home.path("elsewhere");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;  // prepares the folder's meta folder
  } cases[] = {
      {"meta is a link", [&](const std::string& d) { fsys::create_directory_symlink(elsewhere, d + "/.orlith-commander"); }},
      {"thumbs is a link",
       [&](const std::string& d) {
         fsys::create_directory(d + "/.orlith-commander");
         fsys::create_directory_symlink(elsewhere, d + "/.orlith-commander/thumbs");
       }},
      {"someone else's",
       [&](const std::string& d) {
         fsys::create_directories(d + "/.orlith-commander/thumbs");
         ASSERT_EQ(::chown((d + "/.orlith-commander").c_str(), ::geteuid() + 1, ::getegid()), 0);
       }},
  };
  Bridge bridge;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = std::string("f") + std::to_string(&c - cases);
    home.makeDir(dir);
    const std::string d = home.path(dir);
    vips("black " + d + "/a.png 100 50");
    c.plant(d);
    fsys::remove_all(home.configPath("thumbs"));
    Json out = bridge.call("ThumbsBatch", {"", d, true, false, Json{localRow(d + "/a.png")}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(jpegSize(decodeDataUrl(out[0]["dataURL"])), std::make_pair(100, 50));
    EXPECT_TRUE(testing::namesIn(elsewhere).empty()) << "written through the link";
    EXPECT_EQ(testing::namesIn(home.configPath("thumbs")).size(), 1u) << "the central cache serves";
    EXPECT_FALSE(bridge.call("SetFolderThumbs", {"", d, true, true}).is_null());
  }

  // A planted entry under the name the listing gives away is not ours.
  home.makeDir("planted/.orlith-commander/thumbs");
  const std::string d = home.path("planted");
  vips("black " + d + "/a.jpg 100 50");
  vips("black " + d + "/fake.jpg 7 7");
  Json row = localRow(d + "/a.jpg");
  const std::string predictable = sha1Hex("a.jpg|" + std::to_string(row["size"].get<int64_t>()) + "|" +
                                          row["modTime"].get<std::string>()) + ".jpg";
  fsys::copy_file(d + "/fake.jpg", d + "/.orlith-commander/thumbs/" + predictable);
  Json out = bridge.call("ThumbsBatch", {"", d, true, false, Json{row}});
  EXPECT_EQ(jpegSize(decodeDataUrl(out[0]["dataURL"])), std::make_pair(100, 50));
  // Our own entry is named with the user's secret, which lives in the configuration folder.
  EXPECT_EQ(testing::namesIn(d + "/.orlith-commander/thumbs").size(), 2u);
  EXPECT_EQ(fsys::status(home.configPath("thumbs.key")).permissions() & fsys::perms::all,
            fsys::perms::owner_read | fsys::perms::owner_write);
}

class ServerThumbs : public testing::SshdSuite {};

TEST_F(ServerThumbs, PreviewAndAWholeCacheAfterTheConnectionDies) {
  Bridge bridge;
  const std::string u = sshd_->userDir() + "/album";
  fsys::create_directories(u);
  for (int i = 0; i < 24; ++i) vips("black " + u + "/p" + std::to_string(i) + ".tif 1200 900");
  std::ofstream(u + "/long.txt", std::ios::binary) << std::string(600000, 'x');
  std::ofstream(u + "/short.txt", std::ios::binary) << "on the server\n";
  testing::run("chown -R octest: '" + sshd_->userDir() + "'");

  Json session = {{"id", ""},       {"name", "t"},           {"host", "127.0.0.1"}, {"port", sshd_->port()},
                  {"user", Sshd::kUser}, {"keyPath", ""}};
  Json c = bridge.call("Connect", {session, Sshd::kPassword, ""});
  if (c.value("needConfirm", false)) c = bridge.call("Connect", {session, Sshd::kPassword, c["fingerprint"]});
  ASSERT_TRUE(c.contains("connID")) << c.dump();
  const std::string id = c["connID"];

  Json tif = bridge.call("PreviewFile", {id, false, localRow(u + "/p0.tif")});
  EXPECT_EQ(jpegSize(decodeDataUrl(tif["dataURL"])), std::make_pair(1200, 900));
  EXPECT_EQ(bridge.call("PreviewFile", {id, false, localRow(u + "/short.txt")})["text"], "on the server\n");
  EXPECT_EQ(bridge.call("PreviewFile", {id, false, localRow(u + "/long.txt")})["kind"], "none");

  ASSERT_EQ(bridge.call("SetFolderThumbs", {id, u, false, true}), Json());
  EXPECT_TRUE(bridge.call("FolderThumbsEnabled", {id, u, false}).get<bool>());
  Json rows = Json::array();
  for (int i = 0; i < 24; ++i) rows.push_back(localRow(u + "/p" + std::to_string(i) + ".tif"));

  // The connection goes while the batch is writing entries on the server.
  const std::string cache = u + "/.orlith-commander/thumbs";
  Json out;
  std::thread batch([&] { out = bridge.call("ThumbsBatch", {id, u, false, false, rows}); });
  for (int i = 0; i < 2000 && testing::namesIn(cache).size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bridge.call("Disconnect", {id});
  batch.join();
  ASSERT_EQ(out.size(), rows.size());

  int entries = 0;
  for (const auto& name : testing::namesIn(cache)) {
    if (name.size() != 44 || !name.ends_with(".jpg")) continue;  // a temporary the cut left behind
    ++entries;
    EXPECT_TRUE(wholeJpeg(testing::TempHome::readFile(cache + "/" + name))) << name;
  }
  EXPECT_GT(entries, 0);
  EXPECT_LT(entries, 24) << "the connection was cut too late to show anything";
}

}  // namespace
}  // namespace oc
