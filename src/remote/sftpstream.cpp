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
// falls back to libssh's plain calls on the file system's channel, one request at
// a time.
//
// Every step takes the session's lock for one request or one piece of an answer,
// so other calls on the session (a listing during a long copy) get their turn.
// The streams hold the session, which owns every channel: a closed session means
// the channel and the handle are gone, and is looked at before each use.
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
#include "remote/sftperror.h"
#include "remote/sftpstream.h"
#include "remote/sftpwire.h"

namespace oc {

using namespace sftpwire;

namespace {

constexpr uint32_t kReadLen = 64 * 1024;
constexpr size_t kFirstReads = 4;   // a small file is done after the first answers
constexpr size_t kMaxReads = 64;    // 4 MiB ahead at most
constexpr uint32_t kMinReadLen = 4096;
constexpr size_t kWriteWindow = 3 << 20;  // bytes written and not yet acknowledged
constexpr auto kAbandonTimeout = std::chrono::seconds(10);
constexpr size_t kInBuffer = 4 << 20;

// What readers and writers share: the session, the channel, the handle.
class SftpStream {
 public:
  // Made under the session's lock.
  SftpStream(std::shared_ptr<SshSession> session, sftp_session channel, bool own, sftp_file file, std::string path)
      : session_(std::move(session)), channel_(channel), own_(own), file_(file), path_(std::move(path)),
        writeLen_(own && session_->transferWriteLenLocked() ? session_->transferWriteLenLocked() : kWriteLen) {}

 protected:
  std::unique_lock<std::mutex> lock() { return session_->lock(); }
  ssh_session ssh() const { return session_->rawLocked(); }
  bool connected() const { return session_->isOpenLocked(); }  // under lock()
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
    return setError(sftpRequestError(op, path_, ssh(), nullptr));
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
  // back. Under lock(), with no request of ours outstanding.
  void finishLocked(const std::string& op) {
    if (!connected()) return;  // the channel and the handle went with the session
    if (!broken_ && sftp_close(file_) != SSH_NO_ERROR) setError(sftpRequestError(op, path_, ssh(), channel_));
    if (own_) session_->returnTransferChannelLocked(channel_, !broken_);
  }

  std::shared_ptr<SshSession> session_;
  sftp_session channel_;  // a transfer channel of our own, or the file system's (not own_)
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
    auto lock = this->lock();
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
    auto lock = this->lock();
    if (!connected()) return setError("read", "nicht verbunden", ErrCode::NotConnected);
    ssize_t n = sftp_read(file_, buf, std::min<size_t>(cap, kReadLen));
    if (n < 0) return setError(sftpRequestError("read", path_, ssh(), channel_));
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
    auto lock = this->lock();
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
      auto lock = this->lock();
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
        auto lock = this->lock();
        if (!connected()) return setError("write", "nicht verbunden", ErrCode::NotConnected);
        if (!own_) {
          ssize_t w = sftp_write(file_, data, len);
          if (w != static_cast<ssize_t>(len)) return setError(sftpRequestError("write", path_, ssh(), channel_));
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
    auto lock = this->lock();
    while (own_ && !broken_ && !pending_.empty() && connected()) {
      collectLocked(kWaitSliceMs);
      if (std::chrono::steady_clock::now() - start > timeout) {
        broken_ = true;
        setError("write", "Zeitüberschreitung");
      }
      lock.unlock();  // let other calls on the session in between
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

constexpr size_t kBatchFiles = 256;
constexpr size_t kBatchBytes = 8 << 20;       // content sent and not yet acknowledged
constexpr size_t kBatchSendAt = 256 << 10;    // requests gathered before they go out
constexpr uint32_t kAttrPermissions = 0x4;    // SSH_FILEXFER_ATTR_PERMISSIONS
constexpr uint32_t kAttrTimes = 0x8;          // SSH_FILEXFER_ATTR_ACMODTIME
constexpr uint32_t kOpenNewForWriting = 0x02 | 0x08 | 0x20;  // WRITE | CREAT | EXCL

class SftpBatchUpload {
 public:
  using NewFile = SftpNewFile;

  SftpBatchUpload(std::shared_ptr<SshSession> session, Fs& fs, sftp_session channel, uint32_t writeLen,
                  const std::function<bool(NewFile&)>& next,
                  const std::function<void(const NewFile&, const Status&)>& done, const JobControl& ctl)
      : session_(std::move(session)), fs_(fs), channel_(channel), writeLen_(writeLen), next_(next), done_(done),
        ctl_(ctl) {}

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
      // that may exist go through the file system's own channel.
      for (auto& [key, file] : files_) {
        if (file.stage != Stage::Opening) (void)fs_.removeFile(file.temp);
        done_(file.f, std::unexpected(aboutTarget(*error_, file.temp, file.f.path)));
      }
      files_.clear();
    }
    auto lock = session_->lock();
    session_->returnTransferChannelLocked(channel_, !broken_);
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
    file.temp = tempSiblingPath(fs_, f.path);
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
    auto lock = session_->lock();
    if (!session_->isOpenLocked()) return brokenWith(Error{"write: nicht verbunden", ErrCode::NotConnected, 0});
    int sent = ssh_channel_write(channel_->channel, out_.data(), static_cast<uint32_t>(out_.size()));
    if (sent != static_cast<int>(out_.size()))
      return brokenWith(sftpRequestError("write", "", session_->rawLocked(), nullptr));
    out_.clear();
    return true;
  }

  void receive() {
    char buf[64 * 1024];
    {
      auto lock = session_->lock();
      if (!session_->isOpenLocked()) {
        brokenWith(Error{"write: nicht verbunden", ErrCode::NotConnected, 0});
        return;
      }
      for (bool first = true;; first = false) {
        int n = first ? ssh_channel_read_timeout(channel_->channel, buf, sizeof buf, 0, kWaitSliceMs)
                      : ssh_channel_read_nonblocking(channel_->channel, buf, sizeof buf, 0);
        if (n < 0) {
          brokenWith(sftpRequestError("write", "", session_->rawLocked(), nullptr));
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

  std::shared_ptr<SshSession> session_;
  Fs& fs_;  // the file system on session_, for the temporaries of a broken channel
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

}  // namespace

std::unique_ptr<FileReader> makeSftpReader(std::shared_ptr<SshSession> session, sftp_session channel, bool own,
                                           sftp_file file, std::string path) {
  return std::make_unique<SftpReader>(std::move(session), channel, own, file, std::move(path));
}

std::unique_ptr<FileWriter> makeSftpWriter(std::shared_ptr<SshSession> session, sftp_session channel, bool own,
                                           sftp_file file, std::string path) {
  return std::make_unique<SftpWriter>(std::move(session), channel, own, file, std::move(path));
}

Status putNewSftpFiles(const std::shared_ptr<SshSession>& session, Fs& fs,
                       const std::function<bool(SftpNewFile&)>& next,
                       const std::function<void(const SftpNewFile&, const Status&)>& done, const JobControl& ctl) {
  sftp_session channel;
  uint32_t writeLen;
  {
    auto lock = session->lock();
    if (!session->isOpenLocked()) return notConnected();
    channel = session->takeTransferChannelLocked();
    writeLen = session->transferWriteLenLocked();
  }
  if (!channel) return fail("kein eigener Kanal für die Übertragung frei");
  SftpBatchUpload(session, fs, channel, writeLen, next, done, ctl).run();
  return {};
}

}  // namespace oc
