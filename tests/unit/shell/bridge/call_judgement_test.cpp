/*
 * Checks how the bridge judges an incoming page request in two steps. judge_ipc_head looks only at
 * the method and headers, and either settles the verdict (preflight, refuse, drop or reject) or
 * returns a judgement whose complete() takes the body and yields builtin or dispatch. The fixture
 * builds a request that passes every head check, and each test breaks one part of it. The
 * authority built here has one service with two entries and one grant for window "main", and a
 * fresh invoke key is generated for each test.
 */
#include "shell/bridge/call_judgement.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

constexpr std::string_view kDialogOpenOps[] = {"open"};
constexpr std::string_view kDialogSaveOps[] = {"save"};
// Each permission entry maps an entry name to the operations it allows, so the grant
// "dialog:allow-open" permits only the dialog service's "open" operation, and only to window
// "main".
constexpr PermissionEntry kDialog[] = {{"allow-open", kDialogOpenOps}, {"allow-save", kDialogSaveOps}};
constexpr ServiceManifest kManifests[] = {{"dialog", kDialog}};
constexpr PermissionGrant kGrants[] = {{"main", "dialog:allow-open"}};
const PermissionAuthority kAuthority{kManifests, kGrants};

class Bridge : public ::testing::Test {
 protected:
  // The request passes every head check: POST, the page's own origin, numeric callback and error
  // ids, the current key and a JSON body type.
  IpcRequest request(std::string name) const {
    IpcRequest r;
    r.method = "POST";
    r.name = std::move(name);
    r.headers = {{"origin", "zarvo://localhost"},
                 {"zarvo-callback", "11"},
                 {"zarvo-error", "12"},
                 {"zarvo-invoke-key", key_.text()},
                 {"content-type", "application/json"}};
    return r;
  }
  // The head judged, then, only when it was accepted, the body read.
  IpcVerdict judge(const IpcRequest& r, std::string body = "{}") const {
    HeadJudgement head = judge_ipc_head(settings_, r);
    if (head.settled()) return std::move(head.verdict);
    // complete is called on an rvalue, so the judgement is used up once the body has been handed
    // over.
    return std::move(head).complete(std::move(body));
  }

  // key_ is declared before settings_, so it already exists when settings_ takes its address.
  // settings_ holds the page origin, the window label, and pointers to the key and the authority.
  InvokeKey key_ = InvokeKey::generate();
  BridgeSettings settings_{"zarvo://localhost", "main", &key_, &kAuthority};
};

TEST_F(Bridge, InvokeKeyIsRandomAndComparedWhole) {
  const InvokeKey other = InvokeKey::generate();
  // The key text is 64 characters, and a second generate() gives a different key.
  EXPECT_EQ(key_.text().size(), 64u);
  EXPECT_NE(key_.text(), other.text());
  EXPECT_TRUE(key_.matches(key_.text()));
  std::string changed = key_.text();
  // Flipping only the last character shows that matches() compares the whole text. The cases after
  // it, one character fewer, one more, and the empty string, show that a prefix or an extension
  // never matches.
  changed.back() = changed.back() == 'a' ? 'b' : 'a';
  EXPECT_FALSE(key_.matches(changed));
  EXPECT_FALSE(key_.matches(key_.text().substr(0, 63)));
  EXPECT_FALSE(key_.matches(key_.text() + "0"));
  EXPECT_FALSE(key_.matches(""));
}

TEST_F(Bridge, RefusesMalformedRequestsBeforeAnythingRuns) {
  using Kind = IpcVerdict::Kind;
  struct Case {
    const char* what;
    IpcRequest request;
    int status;
    const char* text;
  };
  // Each copy breaks exactly one thing in an otherwise valid request, so each refusal below comes
  // from that one check.
  auto get = request("extract_exif");
  get.method = "GET";
  auto foreign = request("extract_exif");
  foreign.headers["origin"] = "https://example.com";
  auto no_origin = request("extract_exif");
  no_origin.headers.erase("origin");
  auto no_callback = request("extract_exif");
  no_callback.headers.erase("zarvo-callback");
  auto bad_error = request("extract_exif");
  // "12x" is not all digits, so the error id is refused even though it starts with a number.
  bad_error.headers["zarvo-error"] = "12x";
  auto no_key = request("extract_exif");
  no_key.headers.erase("zarvo-invoke-key");
  auto text_body = request("extract_exif");
  text_body.headers["content-type"] = "text/plain";
  // The status follows the fault: 405 for a wrong method, 403 for a foreign or missing origin, and
  // 400 for a missing or bad header or an unsupported body type.
  Case cases[] = {
      {"method", get, 405, "only POST and OPTIONS are allowed"},
      {"foreign origin", foreign, 403, "requests are only accepted from the application's own page"},
      {"no origin", no_origin, 403, "requests are only accepted from the application's own page"},
      {"no callback", no_callback, 400, "missing or invalid header zarvo-callback"},
      {"bad error id", bad_error, 400, "missing or invalid header zarvo-error"},
      {"no key", no_key, 400, "missing header zarvo-invoke-key"},
      {"body type", text_body, 400, "unsupported content-type text/plain"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Settled by the head alone: the body of a refused request is never needed, so never read.
    const HeadJudgement head = judge_ipc_head(settings_, c.request);
    ASSERT_TRUE(head.settled());
    EXPECT_EQ(head.verdict.kind, Kind::refuse);
    EXPECT_EQ(head.verdict.refusal_status, c.status);
    EXPECT_EQ(head.verdict.refusal, c.text);
  }
  // An OPTIONS request that is otherwise valid is settled as a preflight, not refused.
  auto options = request("extract_exif");
  options.method = "OPTIONS";
  const HeadJudgement preflight = judge_ipc_head(settings_, options);
  ASSERT_TRUE(preflight.settled());
  EXPECT_EQ(preflight.verdict.kind, Kind::preflight);
}

// A wrong key settles as a drop, not a refusal, whatever the command name. The key is checked
// before the content-type, because the multipart body used here is refused when the key is right.
TEST_F(Bridge, WrongKeyIsDroppedWhateverTheName) {
  for (const char* name : {"extract_exif", "plugin:dialog|open", "nope"}) {
    for (std::string wrong : {std::string("0"), InvokeKey::generate().text(), std::string()}) {
      auto r = request(name);
      r.headers["zarvo-invoke-key"] = wrong;
      r.headers["content-type"] = "multipart/form-data; boundary=x";  // a Blob or FormData body
      const HeadJudgement head = judge_ipc_head(settings_, r);
      ASSERT_TRUE(head.settled());
      EXPECT_EQ(head.verdict.kind, IpcVerdict::Kind::drop) << name << " " << wrong;
    }
  }
}

TEST_F(Bridge, OnlyAKeyedRequestOfAKnownBodyTypeHasItsBodyRead) {
  // JSON and octet-stream bodies leave the head unsettled, so only these two body types go on to
  // have their body read. Any other type, including an empty one, is refused with its text quoted.
  EXPECT_FALSE(judge_ipc_head(settings_, request("extract_exif")).settled());
  auto bytes = request("compute_phash");
  bytes.headers["content-type"] = "application/octet-stream";
  EXPECT_FALSE(judge_ipc_head(settings_, bytes).settled());
  for (const char* type : {"text/plain;charset=UTF-8", "multipart/form-data; boundary=x", ""}) {
    auto other = request("extract_exif");
    other.headers["content-type"] = type;
    const HeadJudgement head = judge_ipc_head(settings_, other);
    ASSERT_TRUE(head.settled()) << type;
    EXPECT_EQ(head.verdict.kind, IpcVerdict::Kind::refuse);
    EXPECT_EQ(head.verdict.refusal, "unsupported content-type " + std::string(type));
  }
}

TEST_F(Bridge, AnEmptyNameGoesToTheDispatcherLikeAnyOther) {
  // An empty name passes the head and is dispatched unchanged; the not-found message then has two
  // spaces where the name would be.
  const IpcVerdict verdict = judge(request(""));
  EXPECT_EQ(verdict.kind, IpcVerdict::Kind::dispatch);
  EXPECT_EQ(verdict.request.name, "");
  EXPECT_EQ(command_not_found("").json, "\"Command  not found\"");
}

TEST_F(Bridge, OnlyBuiltinNamesMeetThePermissionList) {
  const IpcVerdict open = judge(request("plugin:dialog|open"), R"({"options":{"multiple":true}})");
  EXPECT_EQ(open.kind, IpcVerdict::Kind::builtin);
  EXPECT_EQ(open.request.name, "plugin:dialog|open");
  // The permitted builtin keeps the callback and error ids taken from the headers, 11 and 12.
  EXPECT_EQ(open.callback, 11u);
  EXPECT_EQ(open.error, 12u);

  for (const char* refused : {"plugin:dialog|save", "plugin:dialog|message", "plugin:fs|read_file",
                              "plugin:dialog", "plugin:|open", "plugin:dialog|open "}) {
    SCOPED_TRACE(refused);
    // Settled by the head: a service this window may not use has no body read.
    const HeadJudgement head = judge_ipc_head(settings_, request(refused));
    ASSERT_TRUE(head.settled());
    const IpcVerdict& verdict = head.verdict;
    EXPECT_EQ(verdict.kind, IpcVerdict::Kind::reject);
    EXPECT_FALSE(verdict.answer.ok);
    EXPECT_EQ(verdict.answer.json, "\"Command " + std::string(refused) + " not allowed by ACL\"");
  }

  // Program commands and unknown names go to the dispatcher untested.
  for (const char* name : {"extract_exif", "nope", "Plugin:dialog|open"}) {
    const IpcVerdict verdict = judge(request(name), R"({"path":"/x"})");
    EXPECT_EQ(verdict.kind, IpcVerdict::Kind::dispatch) << name;
    ASSERT_TRUE(std::holds_alternative<JsonBody>(verdict.request.body));
    EXPECT_EQ(std::get<JsonBody>(verdict.request.body).text, R"({"path":"/x"})");
  }

  auto bytes = request("compute_phash");
  bytes.headers["content-type"] = "application/octet-stream";
  // The three bytes include a zero, showing that an octet-stream body is kept as raw bytes past
  // the embedded zero.
  const IpcVerdict raw = judge(bytes, std::string("\x01\x02\x00", 3));
  ASSERT_TRUE(std::holds_alternative<BytesBody>(raw.request.body));
  EXPECT_EQ(std::get<BytesBody>(raw.request.body).bytes, (std::vector<std::uint8_t>{1, 2, 0}));

  EXPECT_FALSE(builtin_allowed(kAuthority, "other", "plugin:dialog|open"));
  // The name is quoted as given, with its case and trailing space kept.
  EXPECT_EQ(command_not_found("Extract_Exif ").json, "\"Command Extract_Exif  not found\"");
}

TEST_F(Bridge, OnlyTheBridgeWorldsScriptCarriesTheKey) {
  // The world script gets the key, the IPC address and the bridge name as quoted strings. The page
  // script contains none of the key or that name, but does contain __SHELL_INTERNALS__.
  const std::string world = bridge_world_script(key_, "zarvo-ipc://localhost/", "zarvoIpc");
  EXPECT_NE(world.find("\"" + key_.text() + "\""), std::string::npos);
  EXPECT_NE(world.find("\"zarvo-ipc://localhost/\""), std::string::npos);
  EXPECT_NE(world.find("\"zarvoIpc\""), std::string::npos);
  const std::string page = bridge_page_script();
  EXPECT_EQ(page.find(key_.text()), std::string::npos);
  EXPECT_EQ(page.find("zarvoIpc"), std::string::npos);
  EXPECT_NE(page.find("__SHELL_INTERNALS__"), std::string::npos);
  // Both scripts are checked for the same two quoted message names, so the page side and the
  // bridge side agree on them.
  for (const std::string* script : {&world, &page}) {
    EXPECT_EQ(script->find('@'), std::string::npos);  // every placeholder filled
    EXPECT_NE(script->find("\"zarvo-bridge-request\""), std::string::npos);
    EXPECT_NE(script->find("\"zarvo-bridge-answer\""), std::string::npos);
  }
}

}  // namespace
}  // namespace zarvo
