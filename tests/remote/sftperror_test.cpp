#include "remote/sftperror.h"

#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <vector>

#include "remote/sftpwire.h"

namespace oc {
namespace {

// Every status a server can send has its own code and words; the plain calls,
// the streams and the batch all read them from the one table.
TEST(SftpStatus, EveryStatusHasACodeAndAText) {
  struct Case {
    uint32_t status;
    ErrCode code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {SSH_FX_EOF, ErrCode::Io, "End of file"},
      {SSH_FX_NO_SUCH_FILE, ErrCode::NotFound, "No such file"},
      {SSH_FX_PERMISSION_DENIED, ErrCode::Permission, "Permission denied"},
      {SSH_FX_FAILURE, ErrCode::Io, "Failure"},
      {SSH_FX_BAD_MESSAGE, ErrCode::Io, "Bad message"},
      {SSH_FX_NO_CONNECTION, ErrCode::Io, "Connection lost"},
      {SSH_FX_CONNECTION_LOST, ErrCode::Io, "Connection lost"},
      {SSH_FX_OP_UNSUPPORTED, ErrCode::Io, "Operation unsupported"},
      {SSH_FX_INVALID_HANDLE, ErrCode::Io, "Invalid handle"},
      {SSH_FX_NO_SUCH_PATH, ErrCode::NotFound, "No such file"},
      {SSH_FX_FILE_ALREADY_EXISTS, ErrCode::Exists, "File already exists"},
      {SSH_FX_WRITE_PROTECT, ErrCode::ReadOnly, "Write protected"},
      {SSH_FX_NO_MEDIA, ErrCode::Io, "No media"},
      {SSH_FX_NO_MEDIA + 1, ErrCode::Io, "Failure"},  // a newer protocol's status
      {0xFFFFFFFF, ErrCode::Io, "Failure"},
  };
  for (const Case& c : cases) {
    SftpStatusInfo info = sftpStatusInfo(c.status);
    EXPECT_EQ(info.code, c.code) << c.status;
    EXPECT_EQ(info.text, c.text) << c.status;
  }
}

std::vector<unsigned char> statusBody(uint32_t code, const std::string& message) {
  std::vector<char> out;
  sftpwire::putU32(out, code);
  sftpwire::putU32(out, static_cast<uint32_t>(message.size()));
  out.insert(out.end(), message.begin(), message.end());
  sftpwire::putU32(out, 0);  // language tag
  return {out.begin(), out.end()};
}

// A STATUS answer on a transfer channel tells the server's own words, or the
// table's when it sent none (write protection read "Failure" there before).
TEST(SftpStatus, AnswersOnTransferChannelsUseTheServersWordsOrTheTable) {
  auto said = statusBody(SSH_FX_PERMISSION_DENIED, "Zugriff verweigert");
  EXPECT_EQ(sftpwire::statusMessage(said.data(), said.size()), "Zugriff verweigert");
  auto silent = statusBody(SSH_FX_WRITE_PROTECT, "");
  EXPECT_EQ(sftpwire::statusMessage(silent.data(), silent.size()), "Write protected");
  auto lying = statusBody(SSH_FX_NO_SUCH_FILE, "x");
  lying[7] = 200;  // a message length past the end of the answer
  EXPECT_EQ(sftpwire::statusMessage(lying.data(), lying.size()), "No such file");
  EXPECT_EQ(sftpwire::statusMessage(nullptr, 0), "Failure");
}

TEST(SftpStatus, ARequestWithoutSessionOrStatusFailsPlainly) {
  Error e = sftpRequestError("stat", "/x", nullptr, nullptr);
  EXPECT_EQ(e.message, "stat /x: Failure");
  EXPECT_EQ(e.code, ErrCode::Io);
}

}  // namespace
}  // namespace oc
