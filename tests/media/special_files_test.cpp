// Pipes, devices and links to them among a folder's files: previews, thumbnails
// and metadata answer "none" at once, on the disk and on a server, and nothing
// else of the program (or of the connection) waits for them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "support/media.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::Bridge;
using testing::localRow;
using testing::Sshd;
using namespace std::chrono_literals;

// Opening a pipe for writing wakes a reader that waits in its open (the test
// would hang on the call otherwise); without a reader this fails and does nothing.
void wakeReaders(const std::vector<std::string>& fifos) {
  for (const auto& f : fifos) {
    int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
}

// The call's answer within `limit`; a call that takes longer fails the test.
Json within(std::chrono::milliseconds limit, const std::vector<std::string>& fifos, std::function<Json()> call,
            const std::string& what) {
  auto answer = std::async(std::launch::async, std::move(call));
  if (answer.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << " took longer than " << limit.count() << " ms";
    while (answer.wait_for(50ms) != std::future_status::ready) wakeReaders(fifos);
  }
  return answer.get();
}

// Special files under the names previews, thumbnails and metadata try.
std::vector<std::string> plantSpecialFiles(const std::string& dir, std::vector<std::string>& fifos) {
  std::vector<std::string> paths;
  for (const char* ext : {".txt", ".png", ".jpg", ".mp4", ".mp3", ".heic"}) {
    std::string fifo = dir + "/fifo" + ext, zero = dir + "/zero" + ext;
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << fifo;
    std::filesystem::create_symlink("/dev/zero", zero);
    fifos.push_back(fifo);
    paths.push_back(fifo);
    paths.push_back(zero);
  }
  return paths;
}

TEST(SpecialFiles, LocalPreviewsThumbnailsAndMetadataNeverWait) {
  testing::TempHome home;
  home.makeDir("odd");
  const std::string d = home.path("odd");
  std::vector<std::string> fifos;
  const auto paths = plantSpecialFiles(d, fifos);
  Bridge bridge;

  Json rows = Json::array();
  for (const auto& p : paths) {
    SCOPED_TRACE(p);
    Json row = localRow(p);
    rows.push_back(row);
    Json r = within(1s, fifos, [&] { return bridge.call("PreviewFile", {"", true, row}); }, "PreviewFile " + p);
    EXPECT_EQ(r["kind"], "none");
    EXPECT_NE(r["error"].get<std::string>().find("keine reguläre Datei"), std::string::npos) << r.dump();
  }
  for (bool central : {true, false}) {
    Json thumbs = within(1s, fifos, [&] { return bridge.call("ThumbsBatch", {"", d, true, central, rows}); },
                         "ThumbsBatch");
    ASSERT_EQ(thumbs.size(), rows.size());
    for (const auto& t : thumbs) EXPECT_EQ(t["dataURL"], "");
  }
  Json list = Json(paths);
  Json lines = within(1s, fifos, [&] { return bridge.call("ReadMetadataBatch", Json::array({list})); }, "ReadMetadataBatch");
  ASSERT_EQ(lines.size(), paths.size());
  for (const auto& line : lines) EXPECT_FALSE(line.get<std::string>().contains("Aufnahme")) << line;
  Json metas = within(1s, fifos, [&] { return bridge.call("RenameMetaBatch", Json::array({list})); }, "RenameMetaBatch");
  ASSERT_EQ(metas.size(), paths.size());
  // Nothing is left waiting: the program answers.
  EXPECT_EQ(within(1s, fifos, [&] { return bridge.call("GetVersion", Json::array()); }, "GetVersion"), kVersion);
}

class ServerSpecialFiles : public testing::SshdSuite {};

TEST_F(ServerSpecialFiles, APipeOnTheServerNeverBlocksTheConnection) {
  Bridge bridge;
  const std::string u = sshd_->userDir() + "/odd";
  std::filesystem::create_directories(u);
  std::vector<std::string> fifos;
  const auto paths = plantSpecialFiles(u, fifos);
  std::ofstream(u + "/plain.txt", std::ios::binary) << "still answering\n";
  testing::run("chown -hR octest: '" + sshd_->userDir() + "'");

  Json session = {{"id", ""},       {"name", "t"},           {"host", "127.0.0.1"}, {"port", sshd_->port()},
                  {"user", Sshd::kUser}, {"keyPath", ""}};
  Json c = bridge.call("Connect", {session, Sshd::kPassword, ""});
  if (c.value("needConfirm", false)) c = bridge.call("Connect", {session, Sshd::kPassword, c["fingerprint"]});
  ASSERT_TRUE(c.contains("connID")) << c.dump();
  const std::string id = c["connID"];

  Json rows = Json::array();
  for (const auto& p : paths) {
    SCOPED_TRACE(p);
    Json row = localRow(p);
    rows.push_back(row);
    Json r = within(1s, fifos, [&] { return bridge.call("PreviewFile", {id, false, row}); }, "PreviewFile " + p);
    EXPECT_EQ(r["kind"], "none");
    EXPECT_NE(r["error"].get<std::string>().find("keine reguläre Datei"), std::string::npos) << r.dump();
  }
  Json thumbs = within(2s, fifos, [&] { return bridge.call("ThumbsBatch", {id, u, false, true, rows}); }, "ThumbsBatch");
  ASSERT_EQ(thumbs.size(), rows.size());
  // The connection's other calls still get through.
  Json plain = within(1s, fifos, [&] { return bridge.call("PreviewFile", {id, false, localRow(u + "/plain.txt")}); },
                      "PreviewFile plain.txt");
  EXPECT_EQ(plain["text"], "still answering\n");
}

}  // namespace
}  // namespace oc
