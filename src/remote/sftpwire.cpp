#include "remote/sftpwire.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <string_view>

#include "remote/sftperror.h"

namespace oc::sftpwire {

// The message is used only when its length fits inside the body: with len 20, mlen may be at most
// 12.
std::string statusMessage(const unsigned char* body, size_t len) {
  uint32_t code = len >= 4 ? getU32(body) : SSH_FX_FAILURE;
  if (len >= 8) {
    uint32_t mlen = getU32(body + 4);
    if (mlen > 0 && mlen <= len - 8) return std::string(reinterpret_cast<const char*>(body + 8), mlen);
  }
  return sftpStatusInfo(code).text;
}

std::optional<uint32_t> askWriteLen(sftp_session s) {
  static constexpr std::string_view kLimits = "limits@openssh.com";
  // A server without the extension gets the default size, with no request sent.
  if (sftp_extension_supported(s, kLimits.data(), "1") != 1) return kWriteLen;
  constexpr uint32_t kId = kFirstId - 1;  // apart from libssh's ids and the streams'
  std::vector<char> frame;
  putU32(frame, static_cast<uint32_t>(1 + 4 + 4 + kLimits.size()));
  frame.push_back(static_cast<char>(SSH_FXP_EXTENDED));
  putU32(frame, kId);
  putU32(frame, static_cast<uint32_t>(kLimits.size()));
  frame.insert(frame.end(), kLimits.begin(), kLimits.end());
  if (ssh_channel_write(s->channel, frame.data(), static_cast<uint32_t>(frame.size())) !=
      static_cast<int>(frame.size()))
    return std::nullopt;
  // The answer: length, type, id and four 64-bit limits (packet, read, write, handles).
  std::string in;
  auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
  // Reads until the whole packet its length field announces is in.
  while (in.size() < 4 || in.size() < 4 + size_t{getU32(reinterpret_cast<const unsigned char*>(in.data()))}) {
    if (in.size() >= 4 && getU32(reinterpret_cast<const unsigned char*>(in.data())) > kMaxAnswerLen)
      return std::nullopt;
    char buf[512];
    int n = ssh_channel_read_timeout(s->channel, buf, sizeof buf, 0, kWaitSliceMs);
    // An empty read fails only at end of file or after the deadline.
    if (n < 0 || (n == 0 && (ssh_channel_is_eof(s->channel) || std::chrono::steady_clock::now() > deadline)))
      return std::nullopt;
    in.append(buf, static_cast<size_t>(n));
  }
  auto p = reinterpret_cast<const unsigned char*>(in.data());
  uint32_t len = getU32(p);
  // Any byte beyond the packet, or another id, means the answers are out of step.
  if (in.size() != 4 + size_t{len} || len < 5 || getU32(p + 5) != kId) return std::nullopt;
  if (p[4] != SSH_FXP_EXTENDED_REPLY || len < 5 + 32) return kWriteLen;  // a refusal (STATUS)
  // After the 9-byte header (length, type, id), the packet limit sits at offset 9 and the write
  // limit at 25.
  uint64_t packet = getU64(p + 9), write = getU64(p + 25);
  // Zero means no limit of its own; the packet limit then still holds.
  if (write == 0 && packet > 1024) write = packet - 1024;
  if (write == 0) return kWriteLen;
  // For example, 1 MiB becomes 255 KiB.
  return static_cast<uint32_t>(std::clamp<uint64_t>(write, kMinWriteLen, kMaxWriteLen));
}

}  // namespace oc::sftpwire
