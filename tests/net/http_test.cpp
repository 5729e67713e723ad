/*
 * Exercises the HTTP client against a local test server and a spawned openssl TLS server, covering
 * redirects, headers, non-2xx answers, POST bodies, timeouts, body caps, refused connections,
 * non-web schemes, header injection, the public-only rule, cancellation, streaming to a sink and
 * certificate rejection. LocalHttpServer answers each request through the given lambda and records
 * every request it received, so a test can check both what the client returned and what went over
 * the wire. Error checks use rfind(prefix, 0) == 0, which holds only when the message starts with
 * the prefix.
 */
#include "net/http.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/process.h"
#include "support/http_server.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::ServedAnswer;
using testing::ServedRequest;

TEST(Http, GetAndPostCarryHeadersBodiesAndAnyStatus) {
  // /old answers with a redirect to /feed, so one client call makes two server requests; X-Tag
  // carries surrounding spaces so trimming can be checked.
  LocalHttpServer server([](const ServedRequest& rq) {
    if (rq.target == "/old") return ServedAnswer{302, "text/plain", "", {{"Location", "/feed"}}};
    if (rq.target == "/feed") return ServedAnswer{200, "application/json", R"({"version":"1.2"})", {{"X-Tag", " a b "}}};
    if (rq.method == "POST") return ServedAnswer{201, "text/plain", "got " + rq.body};
    return ServedAnswer{404, "text/html", "<html>no</html>"};
  });

  net::HttpRequest get;
  get.url = server.url("/old");
  get.headers = {{"Accept", "application/json"}};
  auto r = net::httpRequest(get);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);  // the redirect was followed
  EXPECT_EQ(r->body, R"({"version":"1.2"})");
  // Lookup ignores case, and the served value " a b " comes back as "a b": outer spaces are
  // trimmed, the inner one is kept.
  EXPECT_EQ(r->header("x-tag"), "a b");
  EXPECT_EQ(r->header("Content-Type"), "application/json");
  EXPECT_EQ(r->header("location"), "") << "headers of the redirect leaked into the final answer";

  // The handler matches any POST and echoes its body after "got " with status 201, so the
  // assertions below prove the body arrived unchanged.
  auto post = net::httpPost(server.url("/msg"), "{\"q\":1}", {{"Content-Type", "application/json"}, {"X-Key", "k1"}}, 5s);
  ASSERT_TRUE(post) << post.error().message;
  EXPECT_EQ(post->status, 201);
  EXPECT_EQ(post->body, "got {\"q\":1}");

  // A status that is not 2xx is an answer, not a failure.
  auto missing = net::httpGet(server.url("/nothing"), 5s);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "<html>no</html>");

  auto seen = server.requests();
  // Four requests: /old and /feed from the redirected GET, /msg from the POST, /nothing from the
  // 404 GET. So index 0 is the GET that carried Accept, and index 2 is the POST.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].header("accept"), "application/json");
  // A user agent is sent even though the caller set none.
  EXPECT_EQ(seen[0].header("user-agent"), "OrlithCommander/1.0.41");
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(seen[2].header("x-key"), "k1");
  EXPECT_EQ(seen[2].header("content-type"), "application/json");
}

TEST(Http, LimitsAndFailuresAreClearErrors) {
  LocalHttpServer server([](const ServedRequest& rq) {
    // /slow holds its answer for 5 s, far past the 300 ms timeout set below.
    if (rq.target == "/slow") return ServedAnswer{200, "text/plain", "late", {}, 5s};
    return ServedAnswer{200, "text/plain", std::string(4000, 'x')};
  });

  // The overall limit ends a server that never answers.
  auto start = std::chrono::steady_clock::now();
  net::HttpRequest slow;
  slow.url = server.url("/slow");
  slow.timeout = 300ms;
  auto r = net::httpRequest(slow);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("Zeitüberschreitung nach 1 s", 0), 0u) << r.error().message;
  // Ending under 3 s shows the client's own limit stopped the call rather than the server's 5 s
  // delay.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  // The body cap: at the cap is fine, one byte over is not.
  for (int64_t cap : {4000, 3999}) {
    net::HttpRequest big;
    big.url = server.url("/big");
    big.maxBody = cap;
    auto b = net::httpRequest(big);
    if (cap == 4000) {
      ASSERT_TRUE(b) << b.error().message;
      EXPECT_EQ(b->body.size(), 4000u);
    } else {
      ASSERT_FALSE(b);
      EXPECT_EQ(b.error().message.rfind("Antwort zu groß (mehr als 3999 Bytes)", 0), 0u) << b.error().message;
    }
  }

  // Nothing is expected to listen on this port, so connecting fails and the message names host and
  // port before the reason.
  int port = testing::unusedLoopbackPort();
  auto refused = net::httpGet("http://127.0.0.1:" + std::to_string(port) + "/x", 5s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("Verbindung zu 127.0.0.1:" + std::to_string(port) + " fehlgeschlagen: ", 0), 0u)
      << refused.error().message;

  // Only web addresses: a file:// address must not read local files.
  auto file = net::httpGet("file:///etc/passwd", 5s);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message.rfind("HTTP-Anfrage fehlgeschlagen", 0), 0u) << file.error().message;

  // A header value cannot smuggle a second header into the request.
  net::HttpRequest injected;
  injected.url = server.url("/big");
  // The CR LF would start a new header line; the request is refused with BadArgument instead of
  // being sent.
  injected.headers = {{"X-A", "1\r\nX-B: 2"}};
  auto inj = net::httpRequest(injected);
  ASSERT_FALSE(inj);
  EXPECT_EQ(inj.error().code, ErrCode::BadArgument);

  // An address taken from a document may not reach this machine or its network;
  // the server never sees the request.
  auto before = server.requests().size();
  net::HttpRequest local;
  local.url = server.url("/big");
  // publicOnly rejects the loopback address before connecting; the unchanged request count below
  // proves nothing reached the server.
  local.publicOnly = true;
  auto probe = net::httpRequest(local);
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().message, "Adresse nicht erlaubt: 127.0.0.1:" + std::to_string(server.port()))
      << probe.error().message;
  EXPECT_EQ(server.requests().size(), before);
}

TEST(Http, StopsOnCancelAndStreamsToASink) {
  LocalHttpServer server([](const ServedRequest& rq) {
    if (rq.target == "/slow") return ServedAnswer{200, "text/plain", "late", {}, 5s};
    return ServedAnswer{200, "application/octet-stream", std::string(100000, 'z')};
  });

  // The client polls this flag through control.cancel; the stopper sets it after 200 ms while the
  // server is still inside its 5 s delay.
  std::atomic<int32_t> cancel{0};
  net::HttpRequest slow;
  slow.url = server.url("/slow");
  slow.control.cancel = &cancel;
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    cancel = 1;
  });
  auto start = std::chrono::steady_clock::now();
  auto r = net::httpRequest(slow);
  // Joining before any assertion ensures a failed ASSERT never destroys a joinable std::thread,
  // which would call std::terminate.
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(isCancelled(r.error())) << r.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);

  net::HttpRequest dl;
  dl.url = server.url("/file");
  // With maxBody -1 the 100000-byte body is accepted; each piece goes to the sink, which returns
  // true every time, so the returned body stays empty and got reaches 100000.
  dl.maxBody = -1;
  size_t got = 0;
  auto s = net::httpRequestTo(dl, [&](std::string_view piece) {
    got += piece.size();
    return true;
  });
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(got, 100000u);
  EXPECT_TRUE(s->body.empty());
}

// A TLS server whose certificate no authority vouches for must be refused.
TEST(Http, UntrustedCertificateIsRefused) {
  testing::TempHome home;
  std::string key = home.path("key.pem"), cert = home.path("cert.pem");
  auto made = runAndWait({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"},
                         ChildStdio::Null);
  ASSERT_TRUE(made && *made == 0) << "openssl could not make a certificate";
  int port = testing::unusedLoopbackPort();
  // The child sends stdin, stdout and stderr to /dev/null and execs s_server on the chosen port;
  // _exit(127) runs only if exec failed.
  pid_t pid = ::fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0), ::dup2(devnull, 1), ::dup2(devnull, 2);
    std::string accept = "127.0.0.1:" + std::to_string(port);
    ::execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key", key.c_str(),
             "-www", "-quiet", nullptr);
    ::_exit(127);
  }
  // Wait until it listens.
  bool up = false;
  // Tries to connect up to 100 times, 50 ms apart (about 5 s), until s_server accepts.
  for (int i = 0; i < 100 && !up; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (!up) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(up) << "openssl s_server did not start";
  // The request runs before any assertion, and the server is killed and reaped right after, so a
  // failing assertion cannot leave s_server running.
  auto r = net::httpGet("https://127.0.0.1:" + std::to_string(port) + "/", 5s);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ASSERT_FALSE(r) << "a self-signed certificate was accepted";
  EXPECT_EQ(r.error().message.rfind("Zertifikat von 127.0.0.1:" + std::to_string(port) + " nicht vertrauenswürdig", 0), 0u)
      << r.error().message;
}

}  // namespace
}  // namespace oc
