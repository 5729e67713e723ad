// The loopback server as a browser meets it: the real program started with
// --serve, spoken to over raw sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::HttpResponse;
using testing::RawConnection;
using testing::httpExchange;

extern "C" char** environ;

// orlith-commander --serve in a throwaway home, without any display.
class ServeProcess {
 public:
  // Starts the program and reads its address line; on failure `error` says why.
  static std::unique_ptr<ServeProcess> start(std::vector<std::string> extraArgs, std::string& error) {
    auto p = std::unique_ptr<ServeProcess>(new ServeProcess);
    if (!p->spawn(extraArgs, error)) return nullptr;
    std::string line = p->readStdout(std::chrono::seconds(30), true);
    std::smatch m;
    static const std::regex kLine(R"(Serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n)");
    if (!std::regex_match(line, m, kLine)) {
      error = "unexpected address line \"" + line + "\"; stderr: " + p->stderrText();
      return nullptr;
    }
    p->port = std::stoi(m[1]);
    p->token = m[2];
    return p;
  }

  // Starts the program and waits for it to end, for runs that are meant to fail.
  static std::optional<int> runToEnd(std::vector<std::string> extraArgs, std::string& out, std::string& err) {
    ServeProcess p;
    std::string error;
    if (!p.spawn(extraArgs, error)) return std::nullopt;
    auto status = p.waitExit(std::chrono::seconds(30));
    out = p.readStdout(std::chrono::seconds(0), false);
    err = p.stderrText();
    return status;
  }

  ~ServeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // The wait status once the process has ended within `limit`.
  std::optional<int> waitExit(std::chrono::seconds limit) { return testing::waitExitWithin(pid_, limit); }

  void signal(int sig) { ::kill(pid_, sig); }

  // Lets the running program open only `spare` descriptors more than it has open now.
  bool limitDescriptors(int spare) {
    std::string dir = "/proc/" + std::to_string(pid_) + "/fd";
    int open = int(testing::namesIn(dir).size());
    if (open == 0) return false;
    rlimit lim{rlim_t(open + spare), rlim_t(open + spare)};
    return ::prlimit(pid_, RLIMIT_NOFILE, &lim, nullptr) == 0;
  }

  // What the program wrote to stdout since the address line (call after it ended).
  std::string restOfStdout() { return readStdout(std::chrono::seconds(0), false); }

  std::string stderrText() {
    std::ifstream in(home_.path("serve.stderr"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  int port = 0;
  std::string token;

 private:
  ServeProcess() = default;

  bool spawn(const std::vector<std::string>& extraArgs, std::string& error) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      error = "pipe failed";
      return false;
    }
    // The environment of the test (HOME and the config folder point into the
    // throwaway home) without anything that would find a display.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v = *e;
      if (v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") || v.starts_with("QT_QPA_PLATFORM=")) continue;
      env.emplace_back(v);
    }
    std::vector<std::string> args{ORLITH_BIN, "--serve"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string errPath = home_.path("serve.stderr");

    pid_ = ::fork();
    if (pid_ == 0) {
      int devNull = ::open("/dev/null", O_RDONLY);
      int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(devNull, 0);
      ::dup2(pipeFds[1], 1);
      ::dup2(errFd, 2);
      ::chdir(home_.home().c_str());
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
    if (pid_ < 0) {
      error = "fork failed";
      return false;
    }
    return true;
  }

  // Reads stdout until a newline (when `untilNewline`), its end, or `limit`.
  std::string readStdout(std::chrono::seconds limit, bool untilNewline) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, int(std::max<long>(0, left.count()))) <= 0) break;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      text += c;
      if (untilNewline && c == '\n') break;
    }
    return text;
  }

  testing::TempHome home_;
  pid_t pid_ = -1;
  int out_ = -1;
};

// The sample key of the WebSocket standard, whose accept value is known.
constexpr const char* kWsKey = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr const char* kWsAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

std::string upgradeRequest(const std::string& target, const std::string& headers) {
  return "GET " + target +
         " HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: " + kWsKey + "\r\nSec-WebSocket-Version: 13\r\n" + headers + "\r\n";
}

// Opens the bridge; the connection is ready for frames when the result is set.
std::unique_ptr<RawConnection> openBridge(int port, const std::string& target, const std::string& headers) {
  auto c = std::make_unique<RawConnection>("127.0.0.1", port);
  if (!c->connected() || !c->send(upgradeRequest(target, headers))) return nullptr;
  HttpResponse r = c->readResponse(false);
  if (r.status != 101 || r.header("sec-websocket-accept") != kWsAccept) return nullptr;
  return c;
}

// The text answer to one call on an open bridge.
std::string callOnBridge(RawConnection& c, const std::string& message) {
  if (!c.sendText(message)) return "<send failed>";
  auto answer = c.readMessage();
  if (!answer) return "<no answer>";
  if (answer->first != 1) return "<opcode " + std::to_string(answer->first) + ">";
  return answer->second;
}

class ServeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    server_ = ServeProcess::start({}, error).release();
    if (!server_) startError_ = new std::string(error);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete startError_;
    startError_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_) << *startError_; }

  static int port() { return server_->port; }
  static const std::string& token() { return server_->token; }
  static std::string host() { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }

  static ServeProcess* server_;
  static std::string* startError_;
};
ServeProcess* ServeTest::server_ = nullptr;
std::string* ServeTest::startError_ = nullptr;

TEST_F(ServeTest, RefusesTheBridgeWithoutTokenAndEverythingFromElsewhere) {
  std::string wrong = token();
  wrong.back() = wrong.back() == '0' ? '1' : '0';  // same length, last digit off
  std::string p = std::to_string(port());
  std::string other = std::to_string(port() + 1);
  // The page's files are no secret: only Host and Origin are checked for them.
  // The bridge needs the token in its address, and nowhere else.
  struct Case {
    const char* what;
    std::string query;
    std::string headers;
    bool pageServed;
  } cases[] = {
      {"no token", "", host(), true},
      {"wrong token", "?token=" + wrong, host(), true},
      {"short token", "?token=wrong", host(), true},
      {"token under another name", "?xtoken=" + token(), host(), true},
      {"token only in a cookie", "", host() + "Cookie: oc_token=" + token() + "\r\n", true},
      {"foreign origin", "?token=" + token(), host() + "Origin: http://evil.example\r\n", false},
      {"origin on another port", "?token=" + token(), host() + "Origin: http://127.0.0.1:" + other + "\r\n", false},
      {"opaque origin", "?token=" + token(), host() + "Origin: null\r\n", false},
      {"foreign host", "?token=" + token(), "Host: evil.example:" + p + "\r\n", false},
      {"host on another port", "?token=" + token(), "Host: 127.0.0.1:" + other + "\r\n", false},
      {"no host", "?token=" + token(), "", false},
      {"two hosts", "?token=" + token(), host() + "Host: evil.example:" + p + "\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection page("127.0.0.1", port());
    ASSERT_TRUE(page.send("GET /" + c.query + " HTTP/1.1\r\n" + c.headers + "Connection: close\r\n\r\n"));
    HttpResponse r = page.readResponse();
    EXPECT_EQ(r.status, c.pageServed ? 200 : 403);
    EXPECT_FALSE(r.hasHeader("set-cookie"));
    EXPECT_EQ(r.body.find("<html") != std::string::npos, c.pageServed);
    EXPECT_TRUE(page.closedByPeer());

    RawConnection bridge("127.0.0.1", port());
    ASSERT_TRUE(bridge.send(upgradeRequest("/bridge" + c.query, c.headers)));
    HttpResponse refused = bridge.readResponse();
    EXPECT_EQ(refused.status, 403);
    EXPECT_FALSE(refused.hasHeader("sec-websocket-accept"));
    EXPECT_TRUE(bridge.closedByPeer());
  }
}

TEST_F(ServeTest, ServesThePageWithoutTokenAndSetsNoCookie) {
  HttpResponse index = httpExchange(port(), "GET /?token=" + token() + " HTTP/1.1\r\n" + host() + "\r\n");
  ASSERT_EQ(index.status, 200);
  EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("<html"), std::string::npos);
  EXPECT_FALSE(index.hasHeader("set-cookie"));
  EXPECT_EQ(index.header("cache-control"), "no-store");
  EXPECT_EQ(index.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(index.header("referrer-policy"), "no-referrer");

  std::smatch m;
  ASSERT_TRUE(std::regex_search(index.body, m, std::regex(R"(src="\./(assets/[^"]+\.js)\")"))) << index.body;
  std::string script = "/" + m[1].str();

  // The page's own later requests: no token, also under the name localhost and
  // with our own origin.
  std::string p = std::to_string(port());
  HttpResponse js = httpExchange(port(), "GET " + script + " HTTP/1.1\r\nHost: localhost:" + p +
                                             "\r\nOrigin: http://localhost:" + p + "\r\n\r\n");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_FALSE(js.body.empty());

  // Requests on one kept-alive connection, sent at once: HEAD announces the
  // length but sends no body, so the next answer must start right after it.
  RawConnection c("127.0.0.1", port());
  ASSERT_TRUE(c.send("HEAD / HTTP/1.1\r\n" + host() + "\r\n" +  //
                     "GET /no/such/file.js HTTP/1.1\r\n" + host() + "\r\n" +
                     "GET /index.html HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n"));
  HttpResponse head = c.readResponse(false);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), std::to_string(index.body.size()));
  EXPECT_EQ(c.readResponse().status, 404);
  HttpResponse again = c.readResponse();
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, index.body);
  EXPECT_TRUE(c.closedByPeer());
}

TEST_F(ServeTest, RejectsMalformedRequestsAndOtherMethods) {
  std::string t = "?token=" + token();
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"not HTTP", "HELLO\r\n\r\n", 400},
      {"folded header line", "GET /" + t + " HTTP/1.1\r\n" + host() + "X-A: a\r\n b\r\n\r\n", 400},
      {"bare CR inside a header", "GET /" + t + " HTTP/1.1\r\n" + host() + "X-A: a\rX-B: b\r\n\r\n", 400},
      {"oversized head", "GET /" + t + " HTTP/1.1\r\n" + host() + "X-Pad: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"request with a body", "GET /" + t + " HTTP/1.1\r\n" + host() + "Content-Length: 5\r\n\r\nhello", 400},
      {"POST with token", "POST /" + t + " HTTP/1.1\r\n" + host() + "Content-Length: 0\r\n\r\n", 405},
      // The guard answers before anything else looks at the request.
      {"POST to the bridge without token", "POST /bridge HTTP/1.1\r\n" + host() + "Content-Length: 0\r\n\r\n", 403},
      {"POST from elsewhere", "POST / HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 0\r\n\r\n", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection conn("127.0.0.1", port());
    ASSERT_TRUE(conn.send(c.request));
    EXPECT_EQ(conn.readResponse().status, c.status);
    EXPECT_TRUE(conn.closedByPeer());
  }
}

TEST_F(ServeTest, BridgeAnswersCallsWithTheTokenInItsAddress) {
  std::string p = std::to_string(port());
  std::string origin = "Origin: http://localhost:" + p + "\r\n";
  RawConnection c("127.0.0.1", port());
  ASSERT_TRUE(c.send(upgradeRequest("/bridge?token=" + token(), "Host: localhost:" + p + "\r\n" + origin)));
  // The switch answer names nothing of the request and carries the headers of
  // every answer of ours.
  HttpResponse sw = c.readResponse(false);
  ASSERT_EQ(sw.status, 101);
  std::vector<std::string> names;
  for (const auto& [name, value] : sw.headers) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cache-control", "connection", "content-security-policy",
                                             "referrer-policy", "sec-websocket-accept", "upgrade",
                                             "x-content-type-options"}));
  EXPECT_EQ(sw.header("sec-websocket-accept"), kWsAccept);

  EXPECT_EQ(callOnBridge(c, R"({"id":1,"method":"GetVersion","args":[]})"), R"({"id":1,"result":"1.0.41"})");
  // A message larger than any read buffer on the way still arrives whole.
  std::string big(300'000, 'x');
  EXPECT_EQ(callOnBridge(c, R"({"id":2,"method":"GetVersion","args":[")" + big + R"("]})"),
            R"({"id":2,"error":"GetVersion: falsche Anzahl Argumente: erwartet 0, erhalten 1","code":"badArgument"})");
  // An object with very many keys is read in a moment, not in minutes.
  std::string keys = R"({"id":3,"method":"GetVersion","args":[{)";
  for (int i = 0; i < 200'000; ++i) keys += "\"k" + std::to_string(i) + "\":0,";
  keys += R"("end":0}]})";
  EXPECT_EQ(callOnBridge(c, keys),
            R"({"id":3,"error":"GetVersion: falsche Anzahl Argumente: erwartet 0, erhalten 1","code":"badArgument"})");
  EXPECT_EQ(callOnBridge(c, R"({"id":4,"method":"GetVersion","args":[]})"), R"({"id":4,"result":"1.0.41"})");
}

TEST_F(ServeTest, MessageAboveTheLimitClosesTheBridgeBeforeItIsSent) {
  auto bridge = openBridge(port(), "/bridge?token=" + token(), host());
  ASSERT_TRUE(bridge);
  // Only the head of a text frame that announces 64 MiB and one byte; its body
  // never comes, and need not.
  std::string head{char(0x81), char(0x80 | 127)};
  uint64_t length = (64ull << 20) + 1;
  for (int shift = 56; shift >= 0; shift -= 8) head += char((length >> shift) & 0xff);
  head += std::string(4, '\x11');
  ASSERT_TRUE(bridge->send(head));
  auto closing = bridge->readMessage();
  ASSERT_TRUE(closing);
  EXPECT_EQ(closing->first, 8);
  EXPECT_EQ(closing->second, std::string("\x03\xf1", 2));  // 1009: too big
  EXPECT_TRUE(bridge->closedByPeer());

  auto next = openBridge(port(), "/bridge?token=" + token(), host());
  ASSERT_TRUE(next);
  EXPECT_EQ(callOnBridge(*next, R"({"id":1,"method":"GetVersion","args":[]})"), R"({"id":1,"result":"1.0.41"})");
}

// Idle connections, which have shown no token, make way for newcomers: one client
// address cannot hold more than its share, and cannot push out another's.
TEST_F(ServeTest, ConnectionsAreCappedPerClientOldestIdleFirst) {
  std::vector<std::unique_ptr<RawConnection>> other, flood;
  for (int i = 0; i < 10; ++i) {
    other.push_back(std::make_unique<RawConnection>("127.0.0.1", port(), "127.0.0.2"));
    ASSERT_TRUE(other.back()->connected()) << std::strerror(other.back()->error());
  }
  for (int i = 0; i < 40; ++i) {
    flood.push_back(std::make_unique<RawConnection>("127.0.0.1", port()));
    ASSERT_TRUE(flood.back()->connected());
  }
  // The answer to one more request shows every earlier connection was taken in.
  RawConnection probe("127.0.0.1", port());
  ASSERT_TRUE(probe.send("GET /index.html HTTP/1.1\r\n" + host() + "\r\n"));
  ASSERT_EQ(probe.readResponse().status, 200);

  // 41 from one address and 32 kept: at least the nine oldest made way (more when
  // connections of earlier tests are still counted), and only the oldest.
  size_t floodClosed = 0;
  while (floodClosed < flood.size() && flood[floodClosed]->closedAlready()) ++floodClosed;
  EXPECT_GE(floodClosed, 9u);
  for (size_t i = floodClosed; i < flood.size(); ++i) EXPECT_FALSE(flood[i]->closedAlready()) << "connection " << i;
  for (auto& c : other) EXPECT_FALSE(c->closedAlready()) << "another client's connection";
}

TEST_F(ServeTest, NotReachableFromOtherAddressesOfThisMachine) {
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  std::vector<std::string> addresses;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET)
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    else if (a->ifa_addr->sa_family == AF_INET6)
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text, sizeof text);
    if (*text && !std::string_view(text).starts_with("fe80")) addresses.push_back(text);
  }
  ::freeifaddrs(list);
  if (addresses.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
  for (const auto& address : addresses) {
    RawConnection c(address, port());
    EXPECT_FALSE(c.connected()) << address;
    EXPECT_EQ(c.error(), ECONNREFUSED) << address;
  }
  // IPv6 loopback is another address too.
  RawConnection v6("::1", port());
  EXPECT_FALSE(v6.connected());
}

TEST(ServeLifecycle, EndsCleanlyOnSignalsAndOnQuitApp) {
  for (int sig : {SIGTERM, SIGINT, 0}) {
    SCOPED_TRACE(sig ? strsignal(sig) : "QuitApp");
    std::string error;
    auto server = ServeProcess::start({}, error);
    ASSERT_TRUE(server) << error;
    if (sig) {
      server->signal(sig);
    } else {
      auto bridge = openBridge(server->port, "/bridge?token=" + server->token,
                               "Host: 127.0.0.1:" + std::to_string(server->port) + "\r\n");
      ASSERT_TRUE(bridge);
      ASSERT_TRUE(bridge->sendText(R"({"id":1,"method":"QuitApp","args":[]})"));
    }
    auto status = server->waitExit(std::chrono::seconds(10));
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_EQ(server->restOfStdout(), "") << "stdout holds only the address line";
  }
}

TEST(ServeLifecycle, QuitWithAChooserOpenEndsAndAnswersItAsCancelled) {
  std::string error;
  auto server = ServeProcess::start({}, error);
  ASSERT_TRUE(server) << error;
  std::string h = "Host: 127.0.0.1:" + std::to_string(server->port) + "\r\n";
  auto page = openBridge(server->port, "/bridge?token=" + server->token, h);
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->sendText(R"({"id":1,"method":"PickLocalDir","args":[]})"));
  auto asked = page->readMessage();
  ASSERT_TRUE(asked);
  EXPECT_NE(asked->second.find(R"("event":"dialog:pick")"), std::string::npos) << asked->second;

  auto other = openBridge(server->port, "/bridge?token=" + server->token, h);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->sendText(R"({"id":1,"method":"QuitApp","args":[]})"));
  auto status = server->waitExit(std::chrono::seconds(30));
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  EXPECT_EQ(server->stderrText().find("Beendet, obwohl"), std::string::npos) << "gave up on the chooser's call";
}

TEST(ServeLifecycle, AcceptsAgainAfterRunningOutOfDescriptors) {
  std::string error;
  auto server = ServeProcess::start({}, error);
  ASSERT_TRUE(server) << error;
  ASSERT_TRUE(server->limitDescriptors(12));
  std::string request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port) + "\r\n\r\n";
  // More connections than the program has descriptors left (but not more than
  // the kernel queues for it), all held open. A request behind them waits its
  // turn; once it has been answered or given up on, accepting has failed.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 40; ++i) {
    held.push_back(std::make_unique<RawConnection>("127.0.0.1", server->port));
    ASSERT_TRUE(held.back()->connected());
  }
  (void)httpExchange(server->port, request);
  // When the flood is gone, the page is served again.
  held.clear();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(httpExchange(server->port, request).status, 200);
  }
}

TEST(ServeLifecycle, PortInUseFailsWithExitCodeOne) {
  std::string error;
  auto first = ServeProcess::start({}, error);
  ASSERT_TRUE(first) << error;
  std::string out, err;
  auto status = ServeProcess::runToEnd({"--port", std::to_string(first->port)}, out, err);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find(std::to_string(first->port)), std::string::npos) << err;
}

}  // namespace
}  // namespace oc
