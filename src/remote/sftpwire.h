// SFTP version 3 packets framed by hand, for the transfer channels: libssh opens
// a channel and a file handle, and the streams then speak the protocol on that
// channel themselves (see sftpstream.cpp for why).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct sftp_session_struct* sftp_session;

namespace oc::sftpwire {

// Request ids from here on are ours; libssh numbers its own requests from 1.
constexpr uint32_t kFirstId = 0x40000000;
// Longest answer taken: a 256 KiB DATA answer and its header.
constexpr uint32_t kMaxAnswerLen = 256 * 1024 + 64;
// Writes are of this size unless the server tells its limit; far below the 256 KiB
// every server takes.
constexpr uint32_t kWriteLen = 64 * 1024;
// Up to this size when the server says it takes them (one request, one answer per
// 255 KiB instead of four).
constexpr uint32_t kMaxWriteLen = 255 * 1024;
constexpr uint32_t kMinWriteLen = 4096;
// One wait for the channel under the session's lock, so that others get a turn.
constexpr int kWaitSliceMs = 20;
// How long a request's answer may take before the channel counts as stuck.
constexpr auto kAnswerTimeout = std::chrono::seconds(120);

inline uint32_t getU32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint64_t getU64(const unsigned char* p) { return (uint64_t(getU32(p)) << 32) | getU32(p + 4); }

inline void putU32(std::vector<char>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

inline void putU64(std::vector<char>& out, uint64_t v) {
  putU32(out, static_cast<uint32_t>(v >> 32));
  putU32(out, static_cast<uint32_t>(v));
}

// The message of a STATUS answer's body (code, message, language), or its
// code's text when the server sent none.
std::string statusMessage(const unsigned char* body, size_t len);

// The size of the writes on a transfer channel: what the server says it takes
// (limits@openssh.com), kept within kMinWriteLen..kMaxWriteLen, or kWriteLen from
// a server that does not say. Asked on a fresh channel, before any other request
// of ours is on it; nullopt when the channel's answers are out of step. Under the
// session's lock.
std::optional<uint32_t> askWriteLen(sftp_session channel);

}  // namespace oc::sftpwire
