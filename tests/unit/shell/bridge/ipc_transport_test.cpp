/*
 * Tests the two transports that carry commands between the page and the shell. The scheme side
 * answers with an HttpAnswer that has a status, a content type, a body and an
 * Access-Control-Allow-Origin header. The channel side answers with JSON text wrapping ok and
 * value. judge_channel_message turns a ChannelMessage into an IpcVerdict of dispatch, builtin,
 * reject, drop or refuse. The constexpr tables build a PermissionAuthority, and the fixture passes
 * it with a freshly generated InvokeKey in its BridgeSettings, so each verdict comes from a known
 * key and grant.
 */
#include "shell/bridge/ipc_transport.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

constexpr std::string_view kOpenOps[] = {"open"};
constexpr PermissionEntry kDialog[] = {{"allow-open", kOpenOps}};
constexpr ServiceManifest kManifests[] = {{"dialog", kDialog}};
// The tables chain together. Window "main" holds "dialog:allow-open", and the dialog manifest maps
// that permission to the single operation "open". So plugin:dialog|open is allowed and
// plugin:dialog|save is not.
constexpr PermissionGrant kGrants[] = {{"main", "dialog:allow-open"}};
const PermissionAuthority kAuthority{kManifests, kGrants};

TEST(IpcTransport, SchemeAnswersCarryStatusTypeAndThePagesOrigin) {
  // The JSON text of the answer becomes the body unchanged, and the origin passed in is echoed in
  // the CORS header.
  const HttpAnswer ok = scheme_command_answer({true, "{\"a\":1}"}, "zarvo://localhost");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.content_type, "application/json");
  EXPECT_EQ(ok.body, "{\"a\":1}");
  ASSERT_NE(ok.header("Access-Control-Allow-Origin"), nullptr);
  EXPECT_EQ(*ok.header("Access-Control-Allow-Origin"), "zarvo://localhost");

  // A failed answer keeps its JSON body but takes status 400 instead of 200.
  const HttpAnswer failed = scheme_command_answer({false, "\"no\""}, "zarvo://localhost");
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.body, "\"no\"");

  // A refusal carries whatever status the caller gives and plain text, yet still gets the origin
  // header.
  const HttpAnswer refused = scheme_refusal("only POST and OPTIONS are allowed", 405, "zarvo://localhost");
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(refused.content_type, "text/plain");
  EXPECT_EQ(refused.body, "only POST and OPTIONS are allowed");
  ASSERT_NE(refused.header("Access-Control-Allow-Origin"), nullptr);
}

TEST(IpcTransport, ChannelRepliesWrapTheAnswerAsJson) {
  // The answer's JSON text goes under "value" as it is, so an object stays an object and a JSON
  // string keeps its quotes.
  EXPECT_EQ(channel_command_answer({true, "{\"a\":[1,2]}"}), R"({"ok":true,"value":{"a":[1,2]}})");
  EXPECT_EQ(channel_command_answer({false, "\"bad\""}), R"({"ok":false,"value":"bad"})");
  // channel_refusal takes plain text, not JSON, and escapes it: the quotes become \" and the
  // newline becomes \n inside the value string.
  EXPECT_EQ(channel_refusal("say \"no\"\n"), R"({"ok":false,"value":"say \"no\"\n"})");
}

TEST(IpcTransport, HeaderNamesAreLowerCasedAsciiOnly) {
  EXPECT_EQ(lower_case_header_name("Zarvo-Invoke-KEY"), "zarvo-invoke-key");
  // Bytes of 0x80 and above are left as they are, so the two-byte UTF-8 sequence passes through
  // untouched.
  EXPECT_EQ(lower_case_header_name("X-\xC3\x84"), "x-\xC3\x84");
}

TEST(IpcTransport, ChannelCallIdsAreWholeNumbersAScriptHoldsExactly) {
  EXPECT_EQ(channel_call_id(0), 0u);
  EXPECT_EQ(channel_call_id(42), 42u);
  // 9007199254740991 is 2^53 − 1, the largest integer below which a double holds every whole
  // number exactly. It is the highest id accepted. 2^53 itself is refused, as are negatives,
  // fractions, NaN and infinity.
  EXPECT_EQ(channel_call_id(9007199254740991.0), 9007199254740991u);
  for (const double bad : {-1.0, 1.5, 9007199254740992.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(channel_call_id(bad).has_value()) << bad;
  }
}

// message() builds a message that passes every check: an object with the fixture's own key, whole
// callback and error ids and a JSON body. Each test then breaks one member.
class ChannelMessages : public ::testing::Test {
 protected:
  ChannelMessage message(std::string cmd) const {
    ChannelMessage m;
    m.is_object = true;
    m.cmd = std::move(cmd);
    m.key = key_.text();
    m.callback = 7;
    m.error = 8;
    m.json = "{}";
    return m;
  }
  // By default the webview is taken to show a page under the application origin. Tests pass other
  // URLs to see what a foreign document gets.
  IpcVerdict judge(const ChannelMessage& m, std::string_view shown = "zarvo://localhost/dashboard") const {
    return judge_channel_message(settings_, m, shown);
  }

  // key_ is declared before settings_, so it is built first. settings_ keeps its address, so the
  // fixture must not be copied or moved while settings_ is used.
  InvokeKey key_ = InvokeKey::generate();
  BridgeSettings settings_{"zarvo://localhost", "main", &key_, &kAuthority};
};

TEST_F(ChannelMessages, AreJudgedLikeSchemeRequests) {
  const IpcVerdict command = judge(message("extract_exif"));
  EXPECT_EQ(command.kind, IpcVerdict::Kind::dispatch);
  EXPECT_EQ(command.request.name, "extract_exif");
  EXPECT_EQ(command.callback, 7u);
  EXPECT_EQ(command.error, 8u);
  ASSERT_TRUE(std::holds_alternative<JsonBody>(command.request.body));
  EXPECT_EQ(std::get<JsonBody>(command.request.body).text, "{}");

  // Plugin commands are judged against the grants of window "main": open gives builtin, save gives
  // reject.
  EXPECT_EQ(judge(message("plugin:dialog|open")).kind, IpcVerdict::Kind::builtin);
  EXPECT_EQ(judge(message("plugin:dialog|save")).kind, IpcVerdict::Kind::reject);

  ChannelMessage wrong_key = message("extract_exif");
  // A wrong key gives drop rather than a refusal with a status.
  wrong_key.key = "0";
  EXPECT_EQ(judge(wrong_key).kind, IpcVerdict::Kind::drop);
}

TEST_F(ChannelMessages, TrustOnlyTheOriginOfTheDocumentShown) {
  for (const char* shown :
       {"https://accounts.example/sign-in", "zarvo://app/index.html", "about:blank", ""}) {
    const IpcVerdict verdict = judge(message("extract_exif"), shown);
    EXPECT_EQ(verdict.kind, IpcVerdict::Kind::refuse) << shown;
    EXPECT_EQ(verdict.refusal_status, 403) << shown;
  }
  // A default-built message, unlike message(), does not set is_object. It gets the same 403 and
  // text as a foreign page.
  ChannelMessage not_object;
  const IpcVerdict verdict = judge(not_object);
  EXPECT_EQ(verdict.kind, IpcVerdict::Kind::refuse);
  EXPECT_EQ(verdict.refusal, "requests are only accepted from the application's own page");
  EXPECT_EQ(verdict.refusal_status, 403);
}

TEST_F(ChannelMessages, MissingOrMalformedMembersAreRefusedAsOnTheScheme) {
  // The member errors reuse the scheme's header names, so a channel caller sees the same texts. A
  // fractional callback, a missing error id and a missing body each name the header they match.
  ChannelMessage fractional = message("extract_exif");
  fractional.callback = 1.5;
  EXPECT_EQ(judge(fractional).refusal, "missing or invalid header zarvo-callback");

  ChannelMessage no_error = message("extract_exif");
  no_error.error.reset();
  EXPECT_EQ(judge(no_error).refusal, "missing or invalid header zarvo-error");

  ChannelMessage no_body = message("extract_exif");
  no_body.json.reset();
  EXPECT_EQ(judge(no_body).refusal, "missing header content-type");
}

TEST_F(ChannelMessages, ByteArraysBecomeARawBodyOfTheLowBytes) {
  ChannelMessage bytes = message("extract_exif");
  bytes.json.reset();
  // Each element is cut to its low byte: 256 becomes 0 and −1 becomes 255, while 0, 255 and 65
  // pass through. Bytes in place of json give a BytesBody.
  bytes.bytes = std::vector<std::int32_t>{0, 255, 256, -1, 65};
  const IpcVerdict verdict = judge(bytes);
  ASSERT_EQ(verdict.kind, IpcVerdict::Kind::dispatch);
  ASSERT_TRUE(std::holds_alternative<BytesBody>(verdict.request.body));
  EXPECT_EQ(std::get<BytesBody>(verdict.request.body).bytes, (std::vector<std::uint8_t>{0, 255, 0, 255, 65}));
}

}  // namespace
}  // namespace zarvo
