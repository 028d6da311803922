/*
 * Checks the HTTP PUT client end to end against local test servers. Each test starts a server that
 * records requests or scripts its replies, uploads through the put helper, then compares what the
 * server saw with what the client reported. The helper builds a fresh HttpClient for every upload,
 * and the connection-reuse test shows that kept connections are still shared across those separate
 * clients. Proxy variables are cleared before and after every test. The final test stops all
 * transfers for the rest of the process, so it has to stay last in the file.
 */
#include "commands/http/http_put.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>

#include "commands/http/ca_bundle.hpp"
#include "unit/commands/http/http_test_server.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RawTestServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::reply;
using testing::reply_keeping_connection;
using ::testing::StartsWith;
using testing::TestHttpServer;

// Limits that an answering server never reaches, even on a loaded machine, and short ones for
// the servers that stall on purpose.
constexpr HttpTimeLimits kAmpleLimits{10s, 10s};
// ConnectionFailuresAreSendingErrors expects its timeout message to say 500 ms, so changing this
// value means changing that expected string as well.
constexpr HttpTimeLimits kShortLimits{500ms, 500ms};
// Both spellings of each variable are listed because SetUp unsets exactly these names. Any name
// left out could leak in from the machine or from an earlier proxy case.
const char* const kProxyVariables[] = {"ALL_PROXY",   "all_proxy",   "HTTP_PROXY", "http_proxy",
                                       "HTTPS_PROXY", "https_proxy", "NO_PROXY",   "no_proxy"};

// The span only views the text's bytes, so it is valid only while that storage lives. In put, the
// caller's body outlives the call.
std::span<const unsigned char> bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A client that cannot be created is returned as a failed outcome before any request is made. The
// default body "photo bytes" is what the redirect and origin tests compare against.
Outcome<HttpPutReply> put(std::string_view url, std::vector<HttpHeader> headers = {},
                          std::string_view body = "photo bytes", HttpTimeLimits limits = kAmpleLimits) {
  auto client = HttpClient::create(limits);
  if (!client) return client.failure();
  return client->put(url, headers, bytes(body));
}

class HttpPutTest : public ::testing::Test {
 protected:
  // The machine's proxy settings must not route the tests' requests anywhere.
  void SetUp() override {
    for (const char* name : kProxyVariables) unsetenv(name);
  }
  // Reusing SetUp here removes any proxy variable a test set, so it cannot reach the tests that
  // run after it.
  void TearDown() override { SetUp(); }
};

TEST_F(HttpPutTest, SendsTheBodyWithOnlyItsOwnHeaders) {
  TestHttpServer server([](const RecordedRequest&) { return reply(200, "OK"); });
  // 300000 bytes is also the exact Content-Length value checked below.
  const std::string body(300'000, 'w');  // large enough that an Expect handshake would show
  auto answer = put(server.url("/bucket/a.webp?X-Signature=abc"), {}, body);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  ASSERT_EQ(server.requests().size(), 1u);
  const RecordedRequest request = server.requests()[0];
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.target, "/bucket/a.webp?X-Signature=abc");
  std::set<std::string> names;
  for (const auto& [name, value] : request.headers) names.insert(name);
  // Comparing as a set ignores header order. Any extra header the client adds, such as Expect or
  // Transfer-Encoding, makes this fail.
  EXPECT_EQ(names, (std::set<std::string>{"Host", "Accept", "Content-Length"}));
  EXPECT_THAT(request.values("accept"), ElementsAre("*/*"));
  EXPECT_THAT(request.values("content-length"), ElementsAre("300000"));
  EXPECT_EQ(request.body, body);
  // sent counts the body bytes actually written, so it must equal the whole body here.
  EXPECT_EQ(answer->sent, body.size());
  EXPECT_FALSE(answer->answered_early);
}

TEST_F(HttpPutTest, LaterClientsReuseAnOpenConnectionAndOpenANewOneWhenTheServerClosedIt) {
  TestHttpServer keeping([](const RecordedRequest&) { return reply_keeping_connection(200, "OK"); });
  TestHttpServer closing([](const RecordedRequest&) { return reply(200, "OK"); });
  // Uploads alternate between the two servers, so each kept connection sits idle while the other
  // server is used. It must still be picked up again by the next client.
  for (int i = 0; i < 3; ++i) {
    for (const TestHttpServer* server : {&keeping, &closing}) {
      auto answer = put(server->url());
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(answer->status, 200);
    }
  }
  EXPECT_EQ(keeping.requests().size(), 3u);
  // Three uploads over one connection prove reuse. The closing server's three connections show
  // that a closed connection is replaced rather than failing the upload.
  EXPECT_EQ(keeping.connections(), 1);
  EXPECT_EQ(closing.connections(), 3);
}

TEST_F(HttpPutTest, EveryTwoHundredIsSuccessWithoutWaitingForTheBody) {
  for (int status : {200, 201, 204, 299}) {
    // The head promises a body that never comes: success must not wait for it.
    TestHttpServer server([status](const RecordedRequest&) {
      // The head promises 10 body bytes, but only 3 follow.
      return Reply{"HTTP/1.1 " + std::to_string(status) + " Fine\r\nContent-Length: 10\r\n\r\nabc", true};
    });
    const auto started = std::chrono::steady_clock::now();
    auto answer = put(server.url());
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, status);
    EXPECT_FALSE(answer->error_body.has_value());
    // Five seconds is well under the 10 s ample limits, so waiting for the missing 7 bytes until a
    // timeout would break this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << status;
  }
}

// 304 with an empty body must give an empty but present error_body. That differs from the stalled
// case below, where it is absent. 599 checks that statuses outside the usual range are still
// reported.
TEST_F(HttpPutTest, OtherStatusesBringTheirBody) {
  const struct {
    int status;
    std::string body;
  } cases[] = {
      {304, ""}, {403, "<Error><Code>SignatureDoesNotMatch</Code></Error>"}, {599, "odd"}, {500, "down"}};
  for (const auto& c : cases) {
    TestHttpServer server([&c](const RecordedRequest&) { return reply(c.status, "Whatever", c.body); });
    auto answer = put(server.url());
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->error_body, c.body);
  }
}

TEST_F(HttpPutTest, ABodyThatStallsIsUnreadable) {
  TestHttpServer server([](const RecordedRequest&) {
    return Reply{"HTTP/1.1 403 Forbidden\r\nContent-Length: 100\r\n\r\npartial", true};
  });
  // Only the second limit is short here. The stalled body is given up quickly, while the 403
  // itself still counts as an answer.
  auto answer = put(server.url(), {}, "photo bytes", {10s, 500ms});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 403);
  EXPECT_FALSE(answer->error_body.has_value());
}

TEST_F(HttpPutTest, CallerHeadersAreAppendedInLowerCase) {
  TestHttpServer server([](const RecordedRequest&) { return reply(200, "OK"); });
  auto answer = put(server.url(), {{"Content-Type", "image/webp"},
                                   {"content-type", "application/octet-stream"},
                                   {"X-Amz-Meta-Note", "tab\there, caf\xc3\xa9 \xf0\x9f\x93\xb7"},
                                   {"Accept", "application/xml"},
                                   {"x-empty", ""}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const RecordedRequest request = server.requests().at(0);
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  // A superset is used because Host and Content-Length arrive alongside the caller's headers.
  EXPECT_THAT(names, ::testing::IsSupersetOf({"content-type", "x-amz-meta-note", "accept", "x-empty"}));
  EXPECT_THAT(request.values("content-type"), ElementsAre("image/webp", "application/octet-stream"));
  EXPECT_THAT(request.values("x-amz-meta-note"), ElementsAre("tab\there, caf\xc3\xa9 \xf0\x9f\x93\xb7"));
  EXPECT_THAT(request.values("accept"), ElementsAre("application/xml"));
  EXPECT_THAT(request.values("x-empty"), ElementsAre(""));
}

TEST_F(HttpPutTest, WhiteSpaceValuesAreSentRatherThanDropped) {
  TestHttpServer server([](const RecordedRequest&) { return reply(200, "OK"); });
  auto answer = put(server.url(), {{"X-Space", " "}, {"Accept", " \t "}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const RecordedRequest request = server.requests().at(0);
  // The recorded values are empty, yet each header still arrives instead of being dropped for
  // lacking visible text.
  EXPECT_THAT(request.values("x-space"), ElementsAre(""));
  EXPECT_THAT(request.values("accept"), ElementsAre(""));
}

TEST_F(HttpPutTest, RefusedRequestsSendNothing) {
  TestHttpServer server([](const RecordedRequest&) { return reply(200, "OK"); });
  const struct {
    std::string url;
    std::vector<HttpHeader> headers;
    std::string detail;
  } cases[] = {
      {server.url(),
       {{"x-ok", "fine"}, {"x-note", "line\nbreak"}},
       "invalid value for HTTP header \"x-note\""},
      {server.url(), {{"X-Note", "carriage\rreturn"}}, "invalid value for HTTP header \"x-note\""},
      {server.url(), {{"x-note", std::string("nul\0byte", 8)}}, "invalid value for HTTP header \"x-note\""},
      {server.url(), {{"x-note", "del\x7f"}}, "invalid value for HTTP header \"x-note\""},
      {server.url(), {{"two words", "v"}}, "invalid HTTP header name \"two words\""},
      {server.url(), {{"", "v"}}, "invalid HTTP header name \"\""},
      {server.url(), {{"x:y", "v"}}, "invalid HTTP header name \"x:y\""},
      {"not a url", {}, "invalid URL"},
      {"http://:80/x", {}, "invalid URL: No host part in the URL"},
      {"file:///etc/passwd", {}, "URL has no host"},
      {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/x",
       {},
       "URL scheme \"ftp\" is not http or https"},
  };
  for (const auto& c : cases) {
    auto answer = put(c.url, c.headers);
    ASSERT_FALSE(answer.ok()) << c.url;
    EXPECT_THAT(answer.error(), StartsWith("builder error: "));
    EXPECT_THAT(answer.error(), HasSubstr(c.detail));
  }
  EXPECT_EQ(server.connections(), 0);
}

// Every redirect that keeps the method is followed as the same PUT: the whole body, and the signed
// headers while the origin stays the same.
TEST_F(HttpPutTest, FollowsTenRedirectsButNotEleven) {
  // /hop/N redirects to /hop/N-1; /hop/0 takes the upload.
  TestHttpServer server([](const RecordedRequest& request) {
    // substr(5) skips "/hop/", leaving the hop number.
    const int hop = std::stoi(request.target.substr(5));
    if (hop == 0) return reply(201, "Created");
    // hop % 4 cycles through the four method-keeping statuses: hops 10, 9, 8, 7 answer 307, 302,
    // 301, 308.
    const int statuses[] = {301, 302, 307, 308};
    return reply(statuses[hop % 4], "Moved", "", "Location: /hop/" + std::to_string(hop - 1) + "\r\n");
  });
  auto followed = put(server.url("/hop/10"), {{"x-amz-acl", "private"}});
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->status, 201);
  const auto requests = server.requests();
  // Eleven requests: ten redirects plus the final upload to /hop/0. Every hop stays on the same
  // server, so the signed header must be present on each of them.
  ASSERT_EQ(requests.size(), 11u);
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.method, "PUT") << request.target;
    EXPECT_EQ(request.body, "photo bytes") << request.target;
    EXPECT_THAT(request.values("x-amz-acl"), ElementsAre("private")) << request.target;
  }

  // Starting at /hop/11 needs eleven redirects, one more than the client follows.
  auto refused = put(server.url("/hop/11"));
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), StartsWith("error following redirect: "));
}

// A 303 asks for a GET without the body: taking it as the upload's answer would report a file
// as stored that nobody received.
TEST_F(HttpPutTest, ASeeOtherFailsNamingItsHostAndNothingGoesThere) {
  TestHttpServer elsewhere([](const RecordedRequest&) { return reply(200, "OK"); });
  const std::string location = "http://localhost:" + std::to_string(elsewhere.port()) + "/fetch-me";
  TestHttpServer server(
      [&](const RecordedRequest&) { return reply(303, "See Other", "", "Location: " + location + "\r\n"); });
  auto answer = put(server.url());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(),
            "error following redirect: the answer 303 See Other would send the upload on to localhost as a "
            "request without the file; nothing more was sent");
  // The error text names localhost from the Location header. This check confirms that the redirect
  // target was never contacted.
  EXPECT_EQ(elsewhere.connections(), 0);
}

TEST_F(HttpPutTest, SignedHeadersGoToNoOtherOrigin) {
  TestHttpServer other([](const RecordedRequest&) { return reply(201, "Created"); });
  TestHttpServer signer([&](const RecordedRequest& request) {
    if (request.target == "/moved") return reply(200, "OK");
    // /near is redirected to /moved on the same server. /away is redirected to the other server,
    // whose different port makes it a different origin.
    const std::string to = request.target == "/away" ? other.url("/there") : "/moved";
    return reply(307, "Temporary Redirect", "", "Location: " + to + "\r\n");
  });
  const std::vector<HttpHeader> headers = {{"X-Amz-Signature", "abc"}, {"Content-Type", "image/webp"}};

  auto nearby = put(signer.url("/near"), headers);
  ASSERT_TRUE(nearby.ok()) << nearby.error();
  // Two requests here: /near and the followed /moved.
  ASSERT_EQ(signer.requests().size(), 2u);
  EXPECT_THAT(signer.requests()[1].values("x-amz-signature"), ElementsAre("abc"));

  auto away = put(signer.url("/away"), headers);
  ASSERT_TRUE(away.ok()) << away.error();
  EXPECT_EQ(away->status, 201);
  const RecordedRequest there = other.requests().at(0);
  EXPECT_EQ(there.method, "PUT");
  EXPECT_EQ(there.body, "photo bytes");
  // Across origins every caller header is dropped, even the unsigned content-type, while the
  // method and body are still sent.
  EXPECT_TRUE(there.values("x-amz-signature").empty());
  EXPECT_TRUE(there.values("content-type").empty());
}

// A server writes an answer nobody asked for on an idle kept connection. The next upload must not
// take it for its own answer (a stray 200 would report a file as stored unread, a stray 403 fail
// an upload never sent): it goes on a new connection and gets its real answer.
TEST_F(HttpPutTest, AStrayAnswerOnAKeptConnectionIsNotTakenForTheNextOne) {
  for (const std::string stray : {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                                  "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}) {
    SCOPED_TRACE(stray.substr(0, 12));
    std::atomic<bool> strayed{false};
    std::atomic<std::size_t> second_body{0};
    // The handler runs once per accepted connection, and number counts connections from 0.
    RawTestServer server([&](int connection, int number) {
      std::string rest;
      const std::string head = RawTestServer::read_head(connection, rest);
      const auto length_at = head.find("Content-Length: ");
      if (length_at == std::string::npos) return;
      // rest holds body bytes already read with the head, and read_body is told how many those
      // are.
      const std::size_t got =
          RawTestServer::read_body(connection, std::stoul(head.substr(length_at + 16)), rest.size());
      if (number == 0) {
        RawTestServer::send_all(connection, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        std::this_thread::sleep_for(100ms);  // the first exchange has ended: the connection is idle
        RawTestServer::send_all(connection, stray);
        strayed = true;
      } else {
        second_body = got;
        RawTestServer::send_all(connection, "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
      }
      // Draining until the client closes keeps this side from closing the connection first. The
      // client therefore has to notice the stray answer by itself.
      for (char byte; read(connection, &byte, 1) > 0;) {
      }
    });
    auto first = put(server.url());
    ASSERT_TRUE(first.ok()) << first.error();
    while (!strayed) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);  // for the stray bytes to arrive
    auto next = put(server.url());
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next->status, 201);
    EXPECT_EQ(second_body.load(), std::string_view("photo bytes").size());
    // A second connection shows that the connection holding the stray was discarded and not
    // reused.
    EXPECT_EQ(server.connections(), 2);
  }
}

TEST_F(HttpPutTest, ConnectionFailuresAreSendingErrors) {
  testing::RefusingPort refusing;
  auto refused = put("http://127.0.0.1:" + std::to_string(refusing.port()) + "/x");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), StartsWith("error sending request: "));

  // This server answers nothing, so only the client's time limit can end the request.
  TestHttpServer silent([](const RecordedRequest&) { return Reply{"", true}; });
  const auto started = std::chrono::steady_clock::now();
  auto unanswered = put(silent.url(), {}, "photo bytes", kShortLimits);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(unanswered.ok());
  EXPECT_EQ(unanswered.error(), "error sending request: operation timed out after 500 ms without a response");
  // The wait must reach the 500 ms limit but stay well short of the 10 s default, showing that the
  // short limits were applied.
  EXPECT_GE(waited, 500ms);
  EXPECT_LT(waited, 3s);
}

TEST_F(HttpPutTest, ASelfSignedCertificateFailsVerification) {
  // A directory named after the process id keeps test processes that run at the same time apart.
  // It is removed only after the server's scope has ended.
  const fs::path dir = fs::temp_directory_path() / ("zarvo-tls-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    testing::SelfSignedTlsServer server(dir);
    auto answer = put(server.url());
    ASSERT_FALSE(answer.ok());
    EXPECT_THAT(answer.error(), StartsWith("error sending request: "));
    EXPECT_THAT(answer.error(), HasSubstr("certificate"));
  }
  fs::remove_all(dir);
  // The built-in bundle must be substantial: over 100000 bytes.
  EXPECT_GT(built_in_ca_bundle().size(), 100'000u);
}

TEST_F(HttpPutTest, ProxiesComeOnlyFromTheListedVariables) {
  TestHttpServer proxy([](const RecordedRequest&) { return reply(200, "OK"); });
  TestHttpServer target([](const RecordedRequest&) { return reply(200, "OK"); });
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  const struct {
    std::vector<std::pair<const char*, std::string>> variables;
    bool via_proxy;
  } cases[] = {
      {{{"HTTP_PROXY", proxy_url}}, true},
      {{{"http_proxy", proxy_url}}, true},
      {{{"all_proxy", proxy_url}}, true},
      {{{"HTTPS_PROXY", proxy_url}}, false},  // for https targets only
      {{{"HTTP_PROXY", proxy_url}, {"NO_PROXY", "127.0.0.1"}}, false},
      {{{"HTTP_PROXY", proxy_url}, {"no_proxy", "*"}}, false},
  };
  for (const auto& c : cases) {
    // setenv adds to what is already set, so each case starts by clearing all proxy variables
    // again.
    SetUp();
    for (const auto& [name, value] : c.variables) setenv(name, value.c_str(), 1);
    const std::size_t before = proxy.requests().size();
    auto answer = put(target.url("/via"));
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The proxy keeps every request it ever received, so only the increase made by this case is
    // counted.
    EXPECT_EQ(proxy.requests().size() - before, c.via_proxy ? 1u : 0u) << c.variables[0].first;
  }
  // The first proxied request names the absolute target URL, as a request sent to a proxy must.
  EXPECT_EQ(proxy.requests().at(0).target, target.url("/via"));

  // An https target asks the proxy for a tunnel.
  SetUp();
  setenv("ALL_PROXY", proxy_url.c_str(), 1);
  // The target speaks plain HTTP, so this upload fails. What matters is that the proxy was first
  // asked for a CONNECT tunnel.
  auto tunnel = put("https://127.0.0.1:" + std::to_string(target.port()) + "/x");
  ASSERT_FALSE(tunnel.ok());
  EXPECT_EQ(proxy.requests().back().method, "CONNECT");
}

// Last in the file: the stop is for good, for every later transfer of the process too.
TEST_F(HttpPutTest, AStopEndsATransferThatWaitsForASilentServer) {
  TestHttpServer silent([](const RecordedRequest&) { return Reply{"", true}; });
  // Limits far beyond any test's time: only the stop can end this transfer.
  constexpr HttpTimeLimits kEndless{std::chrono::hours(1), std::chrono::hours(1)};
  std::optional<Outcome<HttpPutReply>> unanswered;
  std::thread transfer([&] { unanswered = put(silent.url(), {}, "photo bytes", kEndless); });
  while (silent.requests().empty()) std::this_thread::sleep_for(10ms);
  stop_http_transfers();
  transfer.join();
  // The optional is checked before use in case the thread never stored an outcome.
  ASSERT_TRUE(unanswered && !unanswered->ok());
  EXPECT_EQ(unanswered->error(), "error sending request: stopped because the program is closing");
  // A fresh upload after the stop fails with the same message, showing that the stop is permanent
  // for the process.
  auto later = put(silent.url(), {}, "photo bytes", kEndless);
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "error sending request: stopped because the program is closing");
}

}  // namespace
}  // namespace zarvo
