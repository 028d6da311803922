/*
 * Checks upload_file_to_signed_url_within, which resolves the source, parses the headers JSON and
 * sends the file as the body of one PUT. It answers with the status, the bytes sent and an
 * optional note, or with a sentence naming the file. Local test servers record each request and
 * connection, so the tests see what arrived, and also that nothing arrived when an early step
 * fails. The last two tests go through dispatch_command and CommandScheduler to check argument
 * handling, how many uploads run side by side, and reuse of connections.
 */
#include "commands/upload_file_to_signed_url.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "commands/json/writer.hpp"
#include "shell/scheduler/command_scheduler.hpp"
#include "shell/scheduler/dispatcher.hpp"
#include "unit/commands/http/http_test_server.hpp"
#include "unit/temp_dir.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::RecordedRequest;
using testing::Reply;
using testing::reply;
using testing::reply_keeping_connection;
using ::testing::StartsWith;
using testing::TestHttpServer;

// Limits that an answering server never reaches, even on a loaded machine, and short ones for
// the servers that stall on purpose.
constexpr HttpTimeLimits kAmpleLimits{10s, 10s};
// Both limits are short, so the silent server's case fails after the 300 ms that its error
// sentence quotes.
constexpr HttpTimeLimits kShortLimits{300ms, 300ms};

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy variables are cleared so that requests go straight to the local servers.
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"})
      unsetenv(name);
    proxy_ = dir_ / "a.proxy.webp";
    std::ofstream(proxy_, std::ios::binary) << proxy_bytes_;
  }

  Outcome<UploadResult> upload(const std::string& url, std::string_view headers_json = "{}",
                               const HttpTimeLimits& limits = kAmpleLimits) const {
    // Uploads the fixture file with ample limits unless a test passes its own.
    return upload_file_to_signed_url_within(proxy_.string(), url, headers_json, limits);
  }

  fixtures::TempDir dir_{"upload"};
  fs::path proxy_;
  // The explicit length 16 is needed because the header holds NUL bytes; the file is 16 + 5000 =
  // 5016 bytes.
  const std::string proxy_bytes_ = std::string("RIFF\0\0\0\0WEBPVP8 ", 16) + std::string(5000, '\x9d');
};

TEST_F(UploadTest, TwoHundredsReportTheirStatusAndTheBytesSent) {
  // Each 2xx tried here succeeds, with the whole file as the PUT body and no note.
  for (int status : {200, 201, 204}) {
    TestHttpServer server([status](const RecordedRequest&) { return reply(status, "Done"); });
    auto result = upload(server.url("/b/key.webp?sig=1"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->status, status);
    EXPECT_EQ(result->uploaded_bytes, proxy_bytes_.size());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "PUT");
    EXPECT_EQ(server.requests()[0].body, proxy_bytes_);
    EXPECT_FALSE(result->note.has_value());
  }
}

// A server that answers as soon as the head has come and then reads the body slowly, if at all:
// the upload reports only the bytes that left, and says why.
TEST_F(UploadTest, AnEarlyAnswerReportsTheBytesReallySentAndSaysSo) {
  // 32 MiB, with resize_file filling the new part with zeros. At the server's pace of 16 KiB per
  // 20 ms, reading all of it would take 2048 reads, about 41 seconds.
  const std::uint64_t size = std::uint64_t{32} << 20;  // far more than the sockets' buffers hold
  fs::resize_file(proxy_, size);
  for (const std::string answer : {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                                   "HTTP/1.1 403 Forbidden\r\nContent-Length: 6\r\n\r\ndenied"}) {
    SCOPED_TRACE(answer.substr(0, 12));
    std::atomic<std::size_t> taken{0};
    testing::RawTestServer server([&](int connection, int) {
      std::string rest;
      // read_head leaves in `rest` any body bytes that came with the head, and these count as
      // taken.
      if (testing::RawTestServer::read_head(connection, rest).empty()) return;
      testing::RawTestServer::send_all(connection, answer);
      // taken is what the server received, so uploaded_bytes must be at least that, and less than
      // the file because the answer came early.
      taken = rest.size();
      char buffer[16384];
      for (ssize_t got; (got = read(connection, buffer, sizeof buffer)) > 0;) {
        taken += static_cast<std::size_t>(got);
        std::this_thread::sleep_for(20ms);
      }
    });
    auto result = upload(server.url());
    if (answer.find(" 200 ") != std::string::npos) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->status, 200);
      EXPECT_LT(result->uploaded_bytes, size);
      EXPECT_GE(result->uploaded_bytes, taken.load());
      EXPECT_EQ(result->note, "The server answered 200 OK before the whole of " + proxy_.string() +
                                  " was sent (" + std::to_string(result->uploaded_bytes) + " of " +
                                  std::to_string(size) + " bytes), so it may hold only part of the file");
    } else {
      ASSERT_FALSE(result.ok());
      const std::string start =
          "Signed proxy upload failed for " + proxy_.string() +
          " with status 403 Forbidden: denied (the server answered before the whole file "
          "was sent: ";
      ASSERT_THAT(result.error(), StartsWith(start));
      const std::string counts = result.error().substr(start.size());
      // stoull reads the leading count and stops at " of".
      const std::uint64_t sent = std::stoull(counts);
      EXPECT_LT(sent, size);
      EXPECT_EQ(counts, std::to_string(sent) + " of " + std::to_string(size) + " bytes)");
    }
  }
}

TEST_F(UploadTest, AnEmptyFileIsSentWithAnEmptyBody) {
  // Truncating makes the file empty; the request must still carry Content-Length 0.
  std::ofstream(proxy_, std::ios::trunc);
  TestHttpServer server([](const RecordedRequest&) { return reply(200, "OK"); });
  auto result = upload(server.url());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->uploaded_bytes, 0u);
  EXPECT_THAT(server.requests().at(0).values("content-length"), ElementsAre("0"));
  EXPECT_EQ(server.requests().at(0).body, "");
}

// The reason phrase comes from the standard table for the code, so 599 reads "<unknown status
// code>". A bad body byte becomes U+FFFD, and a head promising 50 bytes of which four arrive gives
// "<unreadable body>".
TEST_F(UploadTest, RefusalsNameTheStandardStatusAndTheBody) {
  const struct {
    Reply answer;
    std::string status_and_body;
  } cases[] = {
      // The server's own reason phrase is never used.
      {reply(403, "Nope", "<Error><Code>AccessDenied</Code></Error>"),
       "403 Forbidden: <Error><Code>AccessDenied</Code></Error>"},
      {reply(304, "Not Modified"), "304 Not Modified: "},
      {reply(599, "Custom"), "599 <unknown status code>: "},
      {reply(500, "Oops", "bad \xff byte"), "500 Internal Server Error: bad \xEF\xBF\xBD byte"},
      {Reply{"HTTP/1.1 503 Busy\r\nContent-Length: 50\r\n\r\nhalf", true},
       "503 Service Unavailable: <unreadable body>"},
  };
  for (const auto& c : cases) {
    TestHttpServer server([&c](const RecordedRequest&) { return c.answer; });
    auto result = upload(server.url(), "{}", {10s, 300ms});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Signed proxy upload failed for " + proxy_.string() + " with status " + c.status_and_body);
  }
}

// A refusal whose body never ends keeps its first 64 KiB for the sentence and reads (and drops) the
// rest until the time limit for the body; one that ends but is long is cut the same way.
TEST_F(UploadTest, ALongOrEndlessRefusalBodyIsCut) {
  // The body start is 70007 bytes, more than the 65536 that are kept.
  const std::string start = "<Error>" + std::string(70000, 'e');
  const std::string kept = start.substr(0, 65536);
  const struct {
    const char* kind;
    Reply answer;
  } cases[] = {
      {"endless", Reply{"HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n" + start, false, true}},
      {"long", reply(403, "Forbidden", start + std::string(1 << 20, 'x'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TestHttpServer server([&c](const RecordedRequest&) { return c.answer; });
    // The 500 ms here is the body limit that ends the endless case, so the test takes bounded
    // time.
    auto result = upload(server.url(), "{}", {10s, 500ms});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Signed proxy upload failed for " + proxy_.string() +
                                  " with status 403 Forbidden: " + kept + " (the body was cut after 64 KiB)");
  }
}

TEST_F(UploadTest, HeadersJsonBecomesRequestHeaders) {
  TestHttpServer server([](const RecordedRequest&) { return reply(200, "OK"); });
  // Surrounding whitespace and a trailing CRLF are accepted. Names differing only in case are both
  // sent, a key repeated exactly keeps its last value, and JSON escapes, the surrogate pair
  // included, arrive as UTF-8.
  auto result = upload(
      server.url(), R"( {"Content-Type": "image/webp", "content-type": "image/png", "x-amz-meta-a": "first",)"
                    R"( "X-Amz-Meta-Note": "tab\tand caf\u00e9 \ud83d\udcf7", "x-amz-meta-a": "last"}  )"
                    "\r\n");
  ASSERT_TRUE(result.ok()) << result.error();
  const RecordedRequest request = server.requests().at(0);
  EXPECT_THAT(request.values("content-type"), ::testing::UnorderedElementsAre("image/webp", "image/png"));
  EXPECT_THAT(request.values("x-amz-meta-a"), ElementsAre("last"));
  EXPECT_THAT(request.values("x-amz-meta-note"), ElementsAre("tab\tand caf\xc3\xa9 \xf0\x9f\x93\xb7"));

  TestHttpServer plain([](const RecordedRequest&) { return reply(200, "OK"); });
  ASSERT_TRUE(upload(plain.url(), "{}").ok());
  const RecordedRequest bare = plain.requests().at(0);
  std::vector<std::string> names;
  for (const auto& [name, value] : bare.headers) names.push_back(name);
  // With "{}" the request carries only these three headers; the upload adds no Content-Type of its
  // own.
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Host", "Accept", "Content-Length"));
}

TEST_F(UploadTest, BadHeadersJsonStopsBeforeAnythingIsSent) {
  TestHttpServer server([](const RecordedRequest&) { return reply(200, "OK"); });
  const struct {
    std::string headers_json;
    std::string reader_error;
  } cases[] = {
      {"null", "invalid type: null, expected a map at line 1 column 4"},
      {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"("x")", "invalid type: string \"x\", expected a map at line 1 column 3"},
      {R"({"x-a": 1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {"{\n\"x-a\": \"1\",\n\"x-b\": null}", "invalid type: null, expected a string at line 3 column 11"},
      {R"({"x-a": {"b": "c"}})", "invalid type: map, expected a string at line 1 column 8"},
      {R"({"x-a": ["b"]})", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"x-a": true})", "invalid type: boolean `true`, expected a string at line 1 column 12"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"x-a": "b")", "EOF while parsing an object at line 1 column 11"},
      {R"({"x-a": "b",})", "trailing comma at line 1 column 13"},
      {R"({} {})", "trailing characters at line 1 column 4"},
  };
  // Each sentence quotes the JSON reader's error with its line and column. connections() staying
  // at 0 shows that nothing was sent in any case.
  for (const auto& c : cases) {
    auto result = upload(server.url(), c.headers_json);
    ASSERT_FALSE(result.ok()) << c.headers_json;
    EXPECT_EQ(result.error(),
              "Failed to parse upload headers JSON for " + proxy_.string() + ": " + c.reader_error);
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(UploadTest, ARefusedHeaderSendsNothing) {
  TestHttpServer server([](const RecordedRequest&) { return reply(200, "OK"); });
  // A value with a line break and a name with a space are both refused while the request is built,
  // before any connection.
  for (const char* headers_json : {R"({"x-amz-meta-note": "two\nlines"})", R"({"bad name": "v"})"}) {
    auto result = upload(server.url(), headers_json);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(),
                StartsWith("Failed to upload proxy file " + proxy_.string() + ": builder error: "));
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(UploadTest, TheSourceIsCheckedAndReadBeforeTheHeaders) {
  const std::string missing = (dir_ / "gone.webp").string();
  // The source check fails first, so the path error is reported rather than a JSON one, and port 9
  // is never contacted.
  auto result = upload_file_to_signed_url_within(missing, "http://127.0.0.1:9/", "not json", kAmpleLimits);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Failed to resolve source path for signed proxy upload (" + missing +
                                "): No such file or directory (os error 2)");

  auto folder =
      upload_file_to_signed_url_within(dir_.path().string(), "http://127.0.0.1:9/", "not json", kAmpleLimits);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "signed proxy upload requires a file path, but received " + dir_.path().string());
}

TEST_F(UploadTest, TransportFailuresNameTheFile) {
  // Connecting fails outright here, unlike the silent server below, which accepts the connection
  // and never answers.
  testing::RefusingPort refusing;
  auto refused = upload("http://127.0.0.1:" + std::to_string(refusing.port()) + "/x");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(),
              StartsWith("Failed to upload proxy file " + proxy_.string() + ": error sending request: "));

  TestHttpServer silent([](const RecordedRequest&) { return Reply{"", true}; });
  auto unanswered = upload(silent.url(), "{}", kShortLimits);
  ASSERT_FALSE(unanswered.ok());
  EXPECT_EQ(unanswered.error(),
            "Failed to upload proxy file " + proxy_.string() +
                ": error sending request: operation timed out after 300 ms without a response");

  TestHttpServer looping(
      [](const RecordedRequest&) { return reply(302, "Found", "", "Location: /again\r\n"); });
  auto redirected = upload(looping.url());
  ASSERT_FALSE(redirected.ok());
  EXPECT_THAT(redirected.error(),
              StartsWith("Failed to upload proxy file " + proxy_.string() + ": error following redirect: "));
  // Eleven requests: the first plus ten redirects followed, after which the redirect error is
  // returned.
  EXPECT_EQ(looping.requests().size(), 11u);
}

TEST_F(UploadTest, ThePageReachesItThroughTheDispatcher) {
  TestHttpServer server([](const RecordedRequest&) { return reply(201, "Created"); });
  // Sends one command as the page would, and expects exactly one answer for it.
  const auto dispatch = [](std::string arguments) {
    std::vector<CommandAnswer> answers;
    EXPECT_TRUE(dispatch_command(CommandRequest{"upload_file_to_signed_url", JsonBody{std::move(arguments)}},
                                 [&](CommandAnswer answer) { answers.push_back(std::move(answer)); }));
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? CommandAnswer{} : answers[0];
  };
  const std::string path_and_url =
      "{\"path\":" + json_string(proxy_.string()) + ",\"url\":" + json_string(server.url());

  // Without headersJson the arguments are refused and no connection is made.
  const CommandAnswer missing = dispatch(path_and_url + "}");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json,
            json_string("invalid args `headersJson` for command `upload_file_to_signed_url`: command "
                        "upload_file_to_signed_url missing required key headersJson"));
  EXPECT_EQ(server.connections(), 0);

  const CommandAnswer uploaded =
      dispatch(path_and_url + R"(,"headersJson":"{\"content-type\":\"image/webp\"}"})");
  EXPECT_TRUE(uploaded.ok);
  // The answer uses camelCase field names and gives note as null when the whole file went.
  EXPECT_EQ(uploaded.json,
            "{\"status\":201,\"uploadedBytes\":" + std::to_string(proxy_bytes_.size()) + ",\"note\":null}");
  EXPECT_THAT(server.requests().at(0).values("content-type"), ElementsAre("image/webp"));
}

// Through the program's scheduler, as the page sends a batch: the server holds every request until
// kUploadsAtOnce have arrived (or five seconds have passed), so it sees how many run at once; a second
// round then finds the first round's connections open.
TEST_F(UploadTest, UploadsRunSideBySideAndReuseTheirConnections) {
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0, most_at_once = 0;
  // Each request waits here until kUploadsAtOnce are waiting or five seconds pass, and
  // most_at_once records the peak. The reply keeps the connection open so the second round can
  // reuse it.
  TestHttpServer server([&](const RecordedRequest&) {
    std::unique_lock lock(mutex);
    most_at_once = std::max(most_at_once, ++waiting);
    arrived.notify_all();
    arrived.wait_for(lock, 5s, [&] { return waiting >= static_cast<int>(kUploadsAtOnce); });
    --waiting;
    return reply_keeping_connection(200, "OK");
  });
  // Two rounds of kUploadsAtOnce uploads each.
  constexpr unsigned kUploads = 2 * kUploadsAtOnce;
  std::vector<CommandAnswer> answers;
  {
    // The runner given here calls each task straight away, on the thread that hands it over.
    CommandScheduler scheduler(prepare_command, [](std::function<void()> task) { task(); });
    const std::string arguments = "{\"path\":" + json_string(proxy_.string()) +
                                  ",\"url\":" + json_string(server.url()) + ",\"headersJson\":\"{}\"}";
    for (unsigned i = 0; i < kUploads; ++i)
      scheduler.submit({"upload_file_to_signed_url", JsonBody{arguments}},
                       [&](std::optional<CommandAnswer> answer) {
                         // answers is shared with the waiting test thread, so it is changed under
                         // the mutex, and each arrival wakes the wait below.
                         std::lock_guard lock(mutex);
                         answers.push_back(answer.value_or(CommandAnswer{}));
                         arrived.notify_all();
                       });
    std::unique_lock lock(mutex);
    // Waits up to 60 seconds for every answer; the scheduler is destroyed at the closing brace,
    // before the checks.
    ASSERT_TRUE(arrived.wait_for(lock, 60s, [&] { return answers.size() == kUploads; }));
  }
  for (const CommandAnswer& answer : answers) EXPECT_TRUE(answer.ok) << answer.json;
  // The peak must be exactly kUploadsAtOnce: with fewer running at once, each request would wait
  // out its five seconds and the peak would be lower.
  EXPECT_EQ(most_at_once, static_cast<int>(kUploadsAtOnce));
  EXPECT_EQ(server.requests().size(), kUploads);
  // As many connections as uploads at once shows that the second round reused the first round's
  // connections instead of opening new ones.
  EXPECT_EQ(server.connections(), static_cast<int>(kUploadsAtOnce));
}

}  // namespace
}  // namespace zarvo
