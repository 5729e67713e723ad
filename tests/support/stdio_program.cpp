/*
 * Runs the program in --stdio mode as a child process, with stdin and stdout on pipes and stderr
 * discarded, in a given HOME or in a temporary one. send writes whole lines. line and waitFor read
 * output through buffer_, which keeps whatever follows the last newline of each read. kill or
 * waitExit end the child and reap it.
 */
#include "support/stdio_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_home.h"

namespace oc::testing {

StdioProgram::StdioProgram(const std::string& home) : home_(home) {
  if (home_.empty()) {
    char dir[] = "/tmp/oc-stdio-XXXXXX";
    if (::mkdtemp(dir)) home_ = dir;
    ownHome_ = true;
  }
  int in[2], out[2];
  // With O_CLOEXEC the original pipe ends close in the child on exec, while the dup2 copies on 0
  // and 1 stay open. When a pipe fails, pid_, in_ and out_ stay -1 and no program runs.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 2);
    ::setenv("HOME", home_.c_str(), 1);
    ::execl(ORLITH_BIN, ORLITH_BIN, "--stdio", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
}

StdioProgram::~StdioProgram() {
  closeInput();
  kill();
  if (out_ >= 0) ::close(out_);
  if (ownHome_ && !home_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
}

bool StdioProgram::send(const std::string& line) {
  std::string text = line + "\n";
  for (size_t at = 0; at < text.size();) {
    ssize_t n = ::write(in_, text.data() + at, text.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

void StdioProgram::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

// Whole lines already in buffer_ are returned first. For example, "a\nb" gives "a" and keeps "b"
// until its newline arrives.
std::optional<std::string> StdioProgram::line(std::chrono::milliseconds silence) {
  for (;;) {
    size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string l = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return l;
    }
    pollfd p{out_, POLLIN, 0};
    // The timeout applies to each wait for more bytes, so output that keeps trickling in restarts
    // it. End of output or silence gives nothing, and an unterminated last piece stays in buffer_.
    if (::poll(&p, 1, static_cast<int>(silence.count())) <= 0) return std::nullopt;
    char buf[65536];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

bool StdioProgram::waitFor(const std::string& part, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The time left is recomputed before each line and passed as its silence, so the whole wait
    // stays within limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto l = line(left);
    if (!l) return false;
    if (l->find(part) != std::string::npos) return true;
  }
}

std::optional<int> StdioProgram::waitExit() { return waitExitWithin(pid_, std::chrono::seconds(30)); }

void StdioProgram::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace oc::testing
