// The copy engine's streams over SFTP.
//
// libssh 0.10 waits for the server's answer inside every write call, and its read
// path copies each answer several times. A transfer therefore runs on an SFTP
// channel of its own: libssh opens the channel and the file handle, then the
// stream frames its READ or WRITE requests itself (SFTP v3: length, type, id,
// handle, offset, ...) and keeps many of them in flight. No libssh call reads from
// that channel while requests are out, so every answer arrives here and nowhere
// else; data answers go straight into the caller's buffer. The handle is closed
// through libssh again once no request is outstanding, and the channel is kept
// for the next transfer. When the server allows no further channel, a stream
// falls back to libssh's plain calls on the connection's channel, one request at
// a time.
//
// Every step takes the connection's lock for one request or one piece of an
// answer, so other calls on the connection (a listing during a long copy) get
// their turn.
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/fileio.h"
#include "remote/sftpclient.h"
#include "remote/sftperror.h"

namespace oc {
namespace {

constexpr uint32_t kReadLen = 64 * 1024;
constexpr size_t kFirstReads = 4;   // a small file is done after the first answers
constexpr size_t kMaxReads = 64;    // 4 MiB ahead at most
constexpr uint32_t kMinReadLen = 4096;
// Writes are of this size unless the server tells its limit; far below the 256 KiB
// every server takes.
constexpr uint32_t kWriteLen = 64 * 1024;
// Up to this size when the server says it takes them (one request, one answer per
// 255 KiB instead of four).
constexpr uint32_t kMaxWriteLen = 255 * 1024;
constexpr uint32_t kMinWriteLen = 4096;
constexpr size_t kWriteWindow = 3 << 20;  // bytes written and not yet acknowledged
constexpr size_t kMaxTransferChannels = 4;
constexpr int kWaitSliceMs = 20;
constexpr auto kAnswerTimeout = std::chrono::seconds(120);
constexpr auto kAbandonTimeout = std::chrono::seconds(10);
constexpr uint32_t kMaxAnswerLen = 256 * 1024 + 64;
constexpr size_t kInBuffer = 4 << 20;
constexpr uint32_t kFirstId = 0x40000000;  // apart from the ids libssh gives its own requests

std::string statusText(uint32_t code) {
  switch (code) {
    case SSH_FX_EOF: return "End of file";
    case SSH_FX_NO_SUCH_FILE: return "No such file";
    case SSH_FX_PERMISSION_DENIED: return "Permission denied";
    case SSH_FX_FILE_ALREADY_EXISTS: return "File already exists";
    case SSH_FX_CONNECTION_LOST: return "Connection lost";
    default: return "Failure";
  }
}

Error requestError(const std::string& op, const std::string& path, ssh_session ssh, sftp_session sftp) {
  return sftpRequestError(op, path, ssh, sftp);
}

uint32_t getU32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t getU64(const unsigned char* p) { return (uint64_t(getU32(p)) << 32) | getU32(p + 4); }

void putU32(std::vector<char>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void putU64(std::vector<char>& out, uint64_t v) {
  putU32(out, static_cast<uint32_t>(v >> 32));
  putU32(out, static_cast<uint32_t>(v));
}

// The message of a STATUS answer's body (code, message, language), or its code's name.
std::string statusMessage(const unsigned char* body, size_t len) {
  uint32_t code = len >= 4 ? getU32(body) : SSH_FX_FAILURE;
  if (len >= 8) {
    uint32_t mlen = getU32(body + 4);
    if (mlen > 0 && mlen <= len - 8) return std::string(reinterpret_cast<const char*>(body + 8), mlen);
  }
  return statusText(code);
}

}  // namespace

// What readers and writers share: the connection, the channel, the handle.
class SftpStream {
 public:
  // Made under the connection's lock.
  SftpStream(SFTPConn& conn, sftp_session channel, bool own, sftp_file file, std::string path)
      : conn_(conn), channel_(channel), own_(own), file_(file), path_(std::move(path)),
        writeLen_(own ? conn.writeLen_ : kWriteLen) {}

 protected:
  std::mutex& mu() { return conn_.mu_; }
  ssh_session ssh() const { return conn_.ssh_; }
  bool connected() const { return conn_.sftp_ != nullptr; }  // under mu()
  ssh_channel channel() const { return channel_->channel; }

  std::unexpected<Error> setError(Error e) {
    if (!error_) error_ = std::move(e);
    return std::unexpected(*error_);
  }
  std::unexpected<Error> setError(const std::string& op, const std::string& reason, ErrCode code = ErrCode::Io) {
    return setError(Error{op + " " + path_ + ": " + reason, code, 0});
  }
  // A STATUS answer's failure, with the code its status means.
  std::unexpected<Error> statusError(const std::string& op, const unsigned char* body, size_t len) {
    return setError(op, statusMessage(body, len), sftpStatusCode(len >= 4 ? getU32(body) : SSH_FX_FAILURE));
  }
  std::unexpected<Error> channelError(const std::string& op) {
    broken_ = true;
    return setError(requestError(op, path_, ssh(), nullptr));
  }

  // The start of a request on the handle: length, type, id, handle. `rest` is the
  // length of what follows the handle.
  void beginRequest(std::vector<char>& out, uint8_t type, uint32_t id, uint32_t rest) const {
    ssh_string handle = file_->handle;
    uint32_t handleLen = static_cast<uint32_t>(ssh_string_len(handle));
    putU32(out, 1 + 4 + 4 + handleLen + rest);
    out.push_back(static_cast<char>(type));
    putU32(out, id);
    putU32(out, handleLen);
    const char* h = static_cast<const char*>(ssh_string_data(handle));
    out.insert(out.end(), h, h + handleLen);
  }

  bool sendLocked(const std::vector<char>& frame, const std::string& op) {
    int sent = ssh_channel_write(channel(), frame.data(), static_cast<uint32_t>(frame.size()));
    if (sent == static_cast<int>(frame.size())) return true;
    channelError(op);
    return false;
  }

  // Closes the handle (when the channel is still in step) and hands the channel
  // back. Under mu(), with no request of ours outstanding.
  void finishLocked(const std::string& op) {
    if (!connected()) return;  // the channel and the handle went with the connection
    if (!broken_ && sftp_close(file_) != SSH_NO_ERROR) setError(requestError(op, path_, ssh(), channel_));
    if (own_) conn_.returnTransferChannelLocked(channel_, !broken_);
  }

  SFTPConn& conn_;
  sftp_session channel_;  // a transfer channel of our own, or the connection's (not own_)
  bool own_;
  sftp_file file_;
  std::string path_;
  const uint32_t writeLen_;
  uint32_t nextId_ = kFirstId;
  std::optional<Error> error_;
  bool broken_ = false;  // the channel's answers are out of step: never use it again
};

// ----------------------------------------------------------------------------------
// Download

class SftpReader : public FileReader, SftpStream {
 public:
  using SftpStream::SftpStream;

  ~SftpReader() override {
    if (own_) discardInFlight(kAbandonTimeout);
    std::lock_guard lock(mu());
    finishLocked("close");
  }

  Result<size_t> read(char* buf, size_t cap) override {
    if (cap == 0) return size_t{0};
    if (spareLen_ > 0) return fromSpare(buf, cap);
    if (error_) return std::unexpected(*error_);
    if (end_) return size_t{0};
    if (!own_) return plainRead(buf, cap);
    for (;;) {
      if (!topUp()) return std::unexpected(*error_);
      Request r = inFlight_.front();
      inFlight_.pop_front();
      bool direct = cap >= r.len;
      if (!direct && spare_.size() < r.len) spare_.resize(r.len);
      char* dest = direct ? buf : spare_.data();
      auto n = answer(r, dest);
      if (!n) {
        discardInFlight(kAbandonTimeout);
        return std::unexpected(n.error());
      }
      if (*n == 0) {  // the end of the file
        end_ = true;
        discardInFlight(kAnswerTimeout);
        return size_t{0};
      }
      if (r.offset != pos_) {
        // An earlier answer was short without being the end, so these bytes do not
        // follow on. Ask again from where the data ends, in requests no longer than
        // the server answers.
        discardInFlight(kAnswerTimeout);
        if (error_) return std::unexpected(*error_);
        reqLen_ = std::max(kMinReadLen, lastShort_);
        next_ = pos_;
        continue;
      }
      pos_ += *n;
      if (*n < r.len) lastShort_ = static_cast<uint32_t>(*n);
      else if (window_ < kMaxReads) ++window_;  // one more per full answer: doubles per round trip
      if (direct) return *n;
      spareOff_ = 0;
      spareLen_ = *n;
      return fromSpare(buf, cap);
    }
  }

 private:
  struct Request {
    uint32_t id;
    uint64_t offset;
    uint32_t len;
  };
  struct Early {  // an answer that came before its turn
    uint8_t type;
    std::vector<char> body;  // after the id
  };

  size_t fromSpare(char* buf, size_t cap) {
    size_t n = std::min(cap, spareLen_);
    std::memcpy(buf, spare_.data() + spareOff_, n);
    spareOff_ += n;
    spareLen_ -= n;
    return n;
  }

  Result<size_t> plainRead(char* buf, size_t cap) {
    std::lock_guard lock(mu());
    if (!connected()) return setError("read", "nicht verbunden", ErrCode::NotConnected);
    ssize_t n = sftp_read(file_, buf, std::min<size_t>(cap, kReadLen));
    if (n < 0) return setError(requestError("read", path_, ssh(), channel_));
    if (n == 0) end_ = true;
    return static_cast<size_t>(n);
  }

  // Sends read requests up to the window, all in one piece.
  bool topUp() {
    if (inFlight_.size() >= window_) return true;
    frame_.clear();
    size_t first = inFlight_.size();
    while (inFlight_.size() < window_) {
      uint32_t id = nextId_++;
      beginRequest(frame_, SSH_FXP_READ, id, 8 + 4);
      putU64(frame_, next_);
      putU32(frame_, reqLen_);
      inFlight_.push_back({id, next_, reqLen_});
      next_ += reqLen_;
    }
    std::lock_guard lock(mu());
    if (!connected()) {
      setError("read", "nicht verbunden", ErrCode::NotConnected);
      return false;
    }
    if (sendLocked(frame_, "read")) return true;
    inFlight_.resize(first);  // never sent
    return false;
  }

  // Makes `n` bytes of answers available in in_, taking the lock for each piece
  // that has arrived. Asking libssh for up to 4 MiB at a time also lets it open
  // the channel's window that far: the server then keeps as much on its way.
  bool need(size_t n, std::chrono::seconds timeout) {
    if (inEnd_ - inBeg_ >= n) return true;
    if (in_.empty()) in_.resize(kInBuffer);
    if (in_.size() - inBeg_ < n || inBeg_ > in_.size() / 2) {
      std::memmove(in_.data(), in_.data() + inBeg_, inEnd_ - inBeg_);
      inEnd_ -= inBeg_;
      inBeg_ = 0;
    }
    auto start = std::chrono::steady_clock::now();
    while (inEnd_ - inBeg_ < n) {
      std::lock_guard lock(mu());
      if (!connected()) {
        setError("read", "nicht verbunden", ErrCode::NotConnected);
        return false;
      }
      int r = ssh_channel_read_timeout(channel(), in_.data() + inEnd_, static_cast<uint32_t>(in_.size() - inEnd_), 0,
                                       kWaitSliceMs);
      if (r < 0) {
        channelError("read");
        return false;
      }
      if (r == 0) {
        bool closed = ssh_channel_is_eof(channel());
        if (closed || std::chrono::steady_clock::now() - start > timeout) {
          broken_ = true;
          setError("read", closed ? "Verbindung getrennt" : "Zeitüberschreitung");
          return false;
        }
      }
      inEnd_ += static_cast<size_t>(std::max(r, 0));
    }
    return true;
  }

  // The next answer's type, id and body (valid until the next need()).
  struct Answer {
    uint8_t type;
    uint32_t id;
    const unsigned char* body;
    size_t len;
  };
  std::optional<Answer> nextAnswer(std::chrono::seconds timeout) {
    if (!need(4, timeout)) return std::nullopt;
    uint32_t len = getU32(reinterpret_cast<const unsigned char*>(in_.data() + inBeg_));
    if (len < 5 || len > kMaxAnswerLen) {
      protocolError();
      return std::nullopt;
    }
    if (!need(4 + size_t{len}, timeout)) return std::nullopt;
    auto p = reinterpret_cast<const unsigned char*>(in_.data() + inBeg_);
    inBeg_ += 4 + size_t{len};
    return Answer{p[4], getU32(p + 5), p + 9, len - 5};
  }

  // The answer to `r`: its data in `dest` (0 bytes: the end of the file).
  Result<size_t> answer(const Request& r, char* dest) {
    if (auto it = early_.find(r.id); it != early_.end()) {
      Early e = std::move(it->second);
      early_.erase(it);
      return fromBody(r, e.type, reinterpret_cast<const unsigned char*>(e.body.data()), e.body.size(), dest);
    }
    for (;;) {
      auto a = nextAnswer(kAnswerTimeout);
      if (!a) return std::unexpected(*error_);
      if (a->id == r.id) return fromBody(r, a->type, a->body, a->len, dest);
      bool known = std::any_of(inFlight_.begin(), inFlight_.end(), [&](const Request& q) { return q.id == a->id; });
      if (!known || early_.count(a->id)) return protocolError();
      early_[a->id] = Early{a->type, std::vector<char>(a->body, a->body + a->len)};
    }
  }

  Result<size_t> fromBody(const Request& r, uint8_t type, const unsigned char* body, size_t len, char* dest) {
    if (type == SSH_FXP_STATUS) {
      uint32_t code = len >= 4 ? getU32(body) : SSH_FX_FAILURE;
      if (code == SSH_FX_EOF) return size_t{0};
      return statusError("read", body, len);
    }
    if (type != SSH_FXP_DATA || len < 4) return protocolError();
    uint32_t n = getU32(body);
    if (n != len - 4 || n > r.len) return protocolError();
    std::memcpy(dest, body + 4, n);
    return size_t{n};
  }

  std::unexpected<Error> protocolError() {
    broken_ = true;
    return setError("read", "unerwartete Antwort des Servers");
  }

  // Takes the answers of every request still out, so that the channel is in step
  // again for the next transfer.
  void discardInFlight(std::chrono::seconds timeout) {
    auto start = std::chrono::steady_clock::now();
    while (!inFlight_.empty() && !broken_) {
      if (early_.erase(inFlight_.front().id)) {
        inFlight_.pop_front();
        continue;
      }
      auto a = nextAnswer(timeout);
      if (!a) break;
      auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const Request& q) { return q.id == a->id; });
      if (it == inFlight_.end()) {
        broken_ = true;
        break;
      }
      inFlight_.erase(it);
      if (std::chrono::steady_clock::now() - start > timeout) broken_ = true;
    }
    if (broken_) inFlight_.clear();
    early_.clear();
  }

  std::deque<Request> inFlight_;
  std::map<uint32_t, Early> early_;
  size_t window_ = kFirstReads;
  uint32_t reqLen_ = kReadLen;
  uint32_t lastShort_ = kReadLen;
  uint64_t next_ = 0;  // offset of the next request
  uint64_t pos_ = 0;   // offset of the next byte handed out
  bool end_ = false;
  std::vector<char> frame_;
  std::vector<char> spare_;  // an answer larger than the caller's room
  size_t spareOff_ = 0, spareLen_ = 0;
  std::vector<char> in_;  // answers as they came, [inBeg_, inEnd_) not yet taken
  size_t inBeg_ = 0, inEnd_ = 0;
};

// ----------------------------------------------------------------------------------
// Upload

class SftpWriter : public FileWriter, SftpStream {
 public:
  using SftpStream::SftpStream;

  ~SftpWriter() override {
    if (!closed_) finish(kAbandonTimeout);
  }

  Status write(const char* data, size_t n) override {
    if (closed_) return setError("write", "bereits geschlossen");
    while (n > 0) {
      if (error_) return std::unexpected(*error_);
      uint32_t len = static_cast<uint32_t>(std::min<size_t>(n, writeLen_));
      auto waitingSince = std::chrono::steady_clock::now();
      for (;;) {
        std::lock_guard lock(mu());
        if (!connected()) return setError("write", "nicht verbunden", ErrCode::NotConnected);
        if (!own_) {
          ssize_t w = sftp_write(file_, data, len);
          if (w != static_cast<ssize_t>(len)) return setError(requestError("write", path_, ssh(), channel_));
          break;
        }
        const size_t maxWrites = std::max<size_t>(4, kWriteWindow / writeLen_);
        bool full = pending_.size() >= maxWrites;
        collectLocked(full ? kWaitSliceMs : 0);
        if (error_) return std::unexpected(*error_);
        if (pending_.size() < maxWrites) {
          uint32_t id = nextId_++;
          frame_.clear();
          beginRequest(frame_, SSH_FXP_WRITE, id, 8 + 4 + len);
          putU64(frame_, offset_);
          putU32(frame_, len);
          frame_.insert(frame_.end(), data, data + len);
          if (!sendLocked(frame_, "write")) return std::unexpected(*error_);
          pending_.insert(id);
          offset_ += len;
          break;
        }
        if (std::chrono::steady_clock::now() - waitingSince > kAnswerTimeout) {
          broken_ = true;
          return setError("write", "Zeitüberschreitung");
        }
      }
      data += len;
      n -= len;
    }
    if (error_) return std::unexpected(*error_);
    return {};
  }

  Status close() override {
    if (closed_) return setError("close", "bereits geschlossen");
    finish(kAnswerTimeout);
    if (error_) return std::unexpected(*error_);
    return {};
  }

 private:
  // Reads the answers that have arrived; with `waitMs` waits that long for the first.
  void collectLocked(int waitMs) {
    char buf[16 * 1024];
    for (bool first = true;; first = false) {
      int n = first && waitMs > 0 ? ssh_channel_read_timeout(channel(), buf, sizeof buf, 0, waitMs)
                                  : ssh_channel_read_nonblocking(channel(), buf, sizeof buf, 0);
      if (n < 0) {
        channelError("write");
        return;
      }
      if (n == 0 && ssh_channel_is_eof(channel())) {
        broken_ = true;
        setError("write", "Verbindung getrennt");
        return;
      }
      if (n == 0) break;
      in_.append(buf, static_cast<size_t>(n));
    }
    size_t at = 0;
    while (in_.size() - at >= 4) {
      auto p = reinterpret_cast<const unsigned char*>(in_.data() + at);
      uint32_t len = getU32(p);
      if (len < 9 || len > kMaxAnswerLen) return protocolError();
      if (in_.size() - at < 4 + size_t{len}) break;
      if (p[4] != SSH_FXP_STATUS || pending_.erase(getU32(p + 5)) == 0) return protocolError();
      if (getU32(p + 9) != SSH_FX_OK) statusError("write", p + 9, len - 5);
      at += 4 + size_t{len};
    }
    in_.erase(0, at);
  }

  void protocolError() {
    broken_ = true;
    in_.clear();
    setError("write", "unerwartete Antwort des Servers");
  }

  // Waits for every answer, closes the handle and hands the channel back.
  void finish(std::chrono::seconds timeout) {
    closed_ = true;
    auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mu());
    while (own_ && !broken_ && !pending_.empty() && connected()) {
      collectLocked(kWaitSliceMs);
      if (std::chrono::steady_clock::now() - start > timeout) {
        broken_ = true;
        setError("write", "Zeitüberschreitung");
      }
      lock.unlock();  // let other calls on the connection in between
      lock.lock();
    }
    if (!connected()) setError("write", "nicht verbunden", ErrCode::NotConnected);
    finishLocked("close");
  }

  uint64_t offset_ = 0;
  std::set<uint32_t> pending_;
  std::string in_;  // answer bytes not yet complete
  std::vector<char> frame_;
  bool closed_ = false;
};

// ----------------------------------------------------------------------------------
// Many small new files at once
//
// A file costs an OPEN, its WRITEs with an FSETSTAT (the time) and a CLOSE, and a
// RENAME sent only once all of those were answered, so that nothing incomplete
// ever takes the name. Up to kBatchFiles files are in flight, their requests go
// out together, so the round trips of one file overlap those of the others.

namespace {
constexpr size_t kBatchFiles = 256;
constexpr size_t kBatchBytes = 8 << 20;       // content sent and not yet acknowledged
constexpr size_t kBatchSendAt = 256 << 10;    // requests gathered before they go out
constexpr uint32_t kAttrPermissions = 0x4;    // SSH_FILEXFER_ATTR_PERMISSIONS
constexpr uint32_t kAttrTimes = 0x8;          // SSH_FILEXFER_ATTR_ACMODTIME
constexpr uint32_t kOpenNewForWriting = 0x02 | 0x08 | 0x20;  // WRITE | CREAT | EXCL
}  // namespace

class SftpBatchUpload {
 public:
  using NewFile = SFTPConn::NewFile;

  SftpBatchUpload(SFTPConn& conn, sftp_session channel, uint32_t writeLen, const std::function<bool(NewFile&)>& next,
                  const std::function<void(const NewFile&, const Status&)>& done, const JobControl& ctl)
      : conn_(conn), channel_(channel), writeLen_(writeLen), next_(next), done_(done), ctl_(ctl) {}

  void run() {
    bool more = true;
    lastAnswer_ = std::chrono::steady_clock::now();
    while (!broken_) {
      while (more && !stopping_ && files_.size() < kBatchFiles && bytesOut_ < kBatchBytes) {
        if (ctl_.stop()) {
          stopping_ = true;
          break;
        }
        NewFile f;
        if (!next_(f)) {
          more = false;
          break;
        }
        start(std::move(f));
        if (out_.size() >= kBatchSendAt && !flush()) break;
      }
      if (ctl_.cancelled()) stopping_ = true;
      if (!flush()) break;
      if (files_.empty()) {
        if (!more || stopping_) break;
        continue;
      }
      receive();
    }
    if (broken_) {
      // The channel is out of step: what is in flight fails, and the temporaries
      // that may exist go through the connection's own channel.
      for (auto& [key, file] : files_) {
        if (file.stage != Stage::Opening) (void)conn_.removeFile(file.temp);
        done_(file.f, std::unexpected(aboutTarget(*error_, file.temp, file.f.path)));
      }
      files_.clear();
    }
    std::lock_guard lock(conn_.mu_);
    if (conn_.sftp_) conn_.returnTransferChannelLocked(channel_, !broken_);
  }

 private:
  enum class Stage { Opening, Writing, Renaming, Discarding };
  struct File {
    NewFile f;
    std::string temp;
    std::string handle;
    Stage stage = Stage::Opening;
    size_t waiting = 0;     // answers still to come
    uint32_t timesId = 0;   // the FSETSTAT, whose failure leaves the file good
    std::optional<Error> error;
  };

  void begin(uint8_t type, uint32_t id) {
    at_ = out_.size();
    putU32(out_, 0);
    out_.push_back(static_cast<char>(type));
    putU32(out_, id);
  }
  void end() {
    uint32_t len = static_cast<uint32_t>(out_.size() - at_ - 4);
    for (int i = 0; i < 4; ++i) out_[at_ + i] = static_cast<char>((len >> (24 - 8 * i)) & 0xFF);
  }
  void putString(std::string_view v) {
    putU32(out_, static_cast<uint32_t>(v.size()));
    out_.insert(out_.end(), v.begin(), v.end());
  }
  uint32_t request(uint64_t key, File& file, uint8_t type) {
    uint32_t id = nextId_++;
    byId_[id] = key;
    ++file.waiting;
    begin(type, id);
    return id;
  }

  void start(NewFile f) {
    uint64_t key = nextKey_++;
    File& file = files_[key];
    file.temp = tempSiblingPath(conn_, f.path);
    file.f = std::move(f);
    bytesOut_ += file.f.data.size();
    request(key, file, SSH_FXP_OPEN);
    putString(file.temp);
    putU32(out_, kOpenNewForWriting);
    putU32(out_, kAttrPermissions);
    putU32(out_, file.f.mode & 07777);
    end();
  }

  void sendContent(uint64_t key, File& file) {
    file.stage = Stage::Writing;
    const std::string& data = file.f.data;
    for (size_t off = 0; off < data.size(); off += writeLen_) {
      request(key, file, SSH_FXP_WRITE);
      putString(file.handle);
      putU64(out_, off);
      putString(std::string_view(data).substr(off, writeLen_));
      end();
    }
    if (file.f.mtime >= 0) {
      file.timesId = request(key, file, SSH_FXP_FSETSTAT);
      putString(file.handle);
      putU32(out_, kAttrTimes);
      putU32(out_, static_cast<uint32_t>(file.f.mtime));
      putU32(out_, static_cast<uint32_t>(file.f.mtime));
      end();
    }
    sendClose(key, file);
  }

  void sendClose(uint64_t key, File& file) {
    request(key, file, SSH_FXP_CLOSE);
    putString(file.handle);
    end();
  }

  void discard(uint64_t key, File& file, Error why) {
    if (!file.error) file.error = std::move(why);
    file.stage = Stage::Discarding;
    request(key, file, SSH_FXP_REMOVE);
    putString(file.temp);
    end();
  }

  void finish(uint64_t key, File& file) {
    bytesOut_ -= file.f.data.size();
    Status outcome;
    if (file.error) outcome = std::unexpected(aboutTarget(*file.error, file.temp, file.f.path));
    done_(file.f, outcome);
    files_.erase(key);
  }

  // One answer for `id`: STATUS (code, message) or HANDLE.
  void answer(uint8_t type, uint32_t id, const unsigned char* body, size_t len) {
    auto where = byId_.find(id);
    if (where == byId_.end()) return protocolError();
    uint64_t key = where->second;
    byId_.erase(where);
    auto it = files_.find(key);
    if (it == files_.end()) return protocolError();
    File& file = it->second;
    --file.waiting;
    uint32_t status = SSH_FX_OK;
    if (type == SSH_FXP_STATUS) {
      if (len < 4) return protocolError();
      status = getU32(body);
    } else if (type != SSH_FXP_HANDLE || file.stage != Stage::Opening) {
      return protocolError();
    }
    auto failure = [&](const char* op) {
      return Error{std::string(op) + " " + file.f.path + ": " + statusMessage(body, len), sftpStatusCode(status), 0};
    };
    switch (file.stage) {
      case Stage::Opening:
        if (type == SSH_FXP_STATUS) {
          file.error = failure("create");
          if (status == SSH_FX_OK) return protocolError();
          return finish(key, file);
        }
        if (len < 4 || getU32(body) > len - 4) return protocolError();
        file.handle.assign(reinterpret_cast<const char*>(body + 4), getU32(body));
        if (stopping_) {
          file.error = cancelledError();
          sendClose(key, file);
          return discard(key, file, cancelledError());
        }
        return sendContent(key, file);
      case Stage::Writing:
        if (status != SSH_FX_OK && id != file.timesId && !file.error) file.error = failure("write");
        if (file.waiting > 0) return;
        if (file.error) return discard(key, file, *file.error);
        if (stopping_) return discard(key, file, cancelledError());
        file.stage = Stage::Renaming;
        request(key, file, SSH_FXP_RENAME);
        putString(file.temp);
        putString(file.f.path);
        end();
        return;
      case Stage::Renaming:
        if (status != SSH_FX_OK) return discard(key, file, failure("rename"));
        return finish(key, file);
      case Stage::Discarding:
        if (file.waiting == 0) finish(key, file);
        return;
    }
  }

  bool flush() {
    if (out_.empty()) return true;
    std::lock_guard lock(conn_.mu_);
    if (!conn_.sftp_) return brokenWith(Error{"write: nicht verbunden", ErrCode::NotConnected, 0});
    int sent = ssh_channel_write(channel_->channel, out_.data(), static_cast<uint32_t>(out_.size()));
    if (sent != static_cast<int>(out_.size()))
      return brokenWith(requestError("write", "", conn_.ssh_, nullptr));
    out_.clear();
    return true;
  }

  void receive() {
    char buf[64 * 1024];
    {
      std::lock_guard lock(conn_.mu_);
      if (!conn_.sftp_) {
        brokenWith(Error{"write: nicht verbunden", ErrCode::NotConnected, 0});
        return;
      }
      for (bool first = true;; first = false) {
        int n = first ? ssh_channel_read_timeout(channel_->channel, buf, sizeof buf, 0, kWaitSliceMs)
                      : ssh_channel_read_nonblocking(channel_->channel, buf, sizeof buf, 0);
        if (n < 0) {
          brokenWith(requestError("write", "", conn_.ssh_, nullptr));
          return;
        }
        if (n == 0) {
          if (ssh_channel_is_eof(channel_->channel)) {
            brokenWith(Error{"write: Verbindung getrennt", ErrCode::Io, 0});
            return;
          }
          break;
        }
        in_.append(buf, static_cast<size_t>(n));
      }
    }
    size_t at = 0;
    bool any = false;
    while (!broken_ && in_.size() - at >= 4) {
      auto p = reinterpret_cast<const unsigned char*>(in_.data() + at);
      uint32_t len = getU32(p);
      if (len < 5 || len > kMaxAnswerLen) return protocolError();
      if (in_.size() - at < 4 + size_t{len}) break;
      answer(p[4], getU32(p + 5), p + 9, len - 5);
      at += 4 + size_t{len};
      any = true;
    }
    in_.erase(0, at);
    auto now = std::chrono::steady_clock::now();
    if (any) lastAnswer_ = now;
    else if (now - lastAnswer_ > kAnswerTimeout) brokenWith(Error{"write: Zeitüberschreitung", ErrCode::Io, 0});
  }

  bool brokenWith(Error e) {
    broken_ = true;
    if (!error_) error_ = std::move(e);
    return false;
  }
  void protocolError() { brokenWith(Error{"write: unerwartete Antwort des Servers", ErrCode::Io, 0}); }

  SFTPConn& conn_;
  sftp_session channel_;
  const uint32_t writeLen_;
  const std::function<bool(NewFile&)>& next_;
  const std::function<void(const NewFile&, const Status&)>& done_;
  const JobControl& ctl_;
  std::map<uint64_t, File> files_;
  std::unordered_map<uint32_t, uint64_t> byId_;
  uint64_t nextKey_ = 0;
  uint32_t nextId_ = kFirstId;
  size_t bytesOut_ = 0;
  std::vector<char> out_;
  size_t at_ = 0;
  std::string in_;
  bool stopping_ = false;
  bool broken_ = false;
  std::optional<Error> error_;
  std::chrono::steady_clock::time_point lastAnswer_;
};

Status SFTPConn::putNewFiles(const std::function<bool(NewFile&)>& next,
                             const std::function<void(const NewFile&, const Status&)>& done, const JobControl& ctl) {
  sftp_session channel;
  uint32_t writeLen;
  {
    std::lock_guard lock(mu_);
    if (!sftp_) return notConnected();
    channel = takeTransferChannelLocked();
    writeLen = writeLen_;
  }
  if (!channel) return fail("kein eigener Kanal für die Übertragung frei");
  SftpBatchUpload(*this, channel, writeLen, next, done, ctl).run();
  return {};
}

// ----------------------------------------------------------------------------------

sftp_session SFTPConn::takeTransferChannelLocked() {
  if (!spareTransferChannels_.empty()) {
    sftp_session s = spareTransferChannels_.back();
    spareTransferChannels_.pop_back();
    return s;
  }
  if (transferChannels_.size() >= kMaxTransferChannels) return nullptr;
  sftp_session s = sftp_new(ssh_);
  if (!s) return nullptr;
  if (sftp_init(s) != SSH_OK) {
    sftp_free(s);
    return nullptr;
  }
  if (writeLen_ == 0) {
    std::optional<uint32_t> len = askWriteLen(s);
    if (!len) {  // the channel is out of step
      sftp_free(s);
      return nullptr;
    }
    writeLen_ = *len;
  }
  transferChannels_.push_back(s);
  return s;
}

// The size of the writes on our own channels: what the server says it takes
// (limits@openssh.com), kept within kMinWriteLen..kMaxWriteLen, or kWriteLen from a
// server that does not say. Asked once, on the first such channel, before any other
// request of ours is on it; nullopt when the channel's answers are out of step.
std::optional<uint32_t> SFTPConn::askWriteLen(sftp_session s) {
  static constexpr std::string_view kLimits = "limits@openssh.com";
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
  while (in.size() < 4 || in.size() < 4 + size_t{getU32(reinterpret_cast<const unsigned char*>(in.data()))}) {
    if (in.size() >= 4 && getU32(reinterpret_cast<const unsigned char*>(in.data())) > kMaxAnswerLen)
      return std::nullopt;
    char buf[512];
    int n = ssh_channel_read_timeout(s->channel, buf, sizeof buf, 0, kWaitSliceMs);
    if (n < 0 || (n == 0 && (ssh_channel_is_eof(s->channel) || std::chrono::steady_clock::now() > deadline)))
      return std::nullopt;
    in.append(buf, static_cast<size_t>(n));
  }
  auto p = reinterpret_cast<const unsigned char*>(in.data());
  uint32_t len = getU32(p);
  if (in.size() != 4 + size_t{len} || len < 5 || getU32(p + 5) != kId) return std::nullopt;
  if (p[4] != SSH_FXP_EXTENDED_REPLY || len < 5 + 32) return kWriteLen;  // a refusal (STATUS)
  uint64_t packet = getU64(p + 9), write = getU64(p + 25);
  // Zero means no limit of its own; the packet limit then still holds.
  if (write == 0 && packet > 1024) write = packet - 1024;
  if (write == 0) return kWriteLen;
  return static_cast<uint32_t>(std::clamp<uint64_t>(write, kMinWriteLen, kMaxWriteLen));
}

void SFTPConn::returnTransferChannelLocked(sftp_session channel, bool reusable) {
  if (reusable) {
    spareTransferChannels_.push_back(channel);
    return;
  }
  transferChannels_.erase(std::remove(transferChannels_.begin(), transferChannels_.end(), channel),
                          transferChannels_.end());
  sftp_free(channel);
}

Result<std::unique_ptr<FileReader>> SFTPConn::openRead(const std::string& path) {
  std::lock_guard lock(mu_);
  if (!sftp_) return fail("open " + path + ": nicht verbunden", ErrCode::NotConnected);
  sftp_session own = takeTransferChannelLocked();
  sftp_session channel = own ? own : sftp_;
  clearSftpStatus(channel);
  sftp_file f = sftp_open(channel, path.c_str(), O_RDONLY, 0);
  if (!f) {
    Error e = requestError("open", path, ssh_, channel);
    if (own) returnTransferChannelLocked(own, true);
    return std::unexpected(e);
  }
  return std::make_unique<SftpReader>(*this, channel, own != nullptr, f, path);
}

Result<std::unique_ptr<FileWriter>> SFTPConn::openWriter(const std::string& path, int flags, uint32_t mode,
                                                        const char* op) {
  std::lock_guard lock(mu_);
  if (!sftp_) return fail(std::string(op) + " " + path + ": nicht verbunden", ErrCode::NotConnected);
  sftp_session own = takeTransferChannelLocked();
  sftp_session channel = own ? own : sftp_;
  clearSftpStatus(channel);
  sftp_file f = sftp_open(channel, path.c_str(), flags, mode);
  if (!f) {
    Error e = requestError(op, path, ssh_, channel);
    if (own) returnTransferChannelLocked(own, true);
    return std::unexpected(e);
  }
  return std::make_unique<SftpWriter>(*this, channel, own != nullptr, f, path);
}

Result<std::unique_ptr<FileWriter>> SFTPConn::openWrite(const std::string& path, uint32_t mode) {
  return openWriter(path, O_WRONLY | O_CREAT | O_EXCL, mode, "create");
}

Result<std::unique_ptr<FileWriter>> SFTPConn::openOverwrite(const std::string& path) {
  return openWriter(path, O_WRONLY | O_TRUNC, 0, "open");
}

Status SFTPConn::checkWritable(const std::string& path) {
  std::lock_guard lock(mu_);
  if (!sftp_) return fail("open " + path + ": nicht verbunden", ErrCode::NotConnected);
  clearSftpStatus(sftp_);
  sftp_file f = sftp_open(sftp_, path.c_str(), O_WRONLY, 0);
  if (!f) return std::unexpected(requestError("open", path, ssh_, sftp_));
  sftp_close(f);
  return {};
}

}  // namespace oc
