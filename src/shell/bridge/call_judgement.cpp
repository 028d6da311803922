/*
 * Judges a command call from its head alone, whichever transport carried it, and builds the
 * bridge's start-up scripts. For the scheme, judge_ipc_head turns the headers into a CallHead, and
 * judge_call_head applies the checks in a fixed order. The result is a HeadJudgement: either
 * settled with its final verdict, or accepted with the body kind it expects. Only an accepted
 * judgement is completed with its body, so a body is attached only to a builtin or dispatch
 * verdict.
 */
#include "shell/bridge/call_judgement.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "commands/json/writer.hpp"
#include "shell/bridge/start_up_scripts.hpp"

namespace zarvo {
namespace {

constexpr std::size_t kKeyBytes = 32;

using Headers = std::map<std::string, std::string>;

std::optional<std::string> header(const Headers& headers, std::string_view name) {
  const auto it = headers.find(std::string(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// Missing and malformed ids both give nothing, which is why the refusal says "missing or invalid":
// "7" gives 7, while "7 " or "+7" give nothing.
std::optional<std::uint64_t> parse_id(const Headers& headers, std::string_view name) {
  const std::optional<std::string> text = header(headers, name);
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  const char* first = text->data();
  const char* last = first + text->size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

// The body type a content-type header names.
BodyType body_type(const Headers& headers) {
  // named records only that the header exists. kind stays empty for a type matching neither
  // prefix, and text keeps the header as sent so the refusal can quote it.
  BodyType type;
  const std::optional<std::string> named = header(headers, "content-type");
  if (!named) return type;
  type.named = true;
  type.text = *named;
  if (named->starts_with("application/json")) {
    type.kind = BodyKind::json;
  } else if (named->starts_with("application/octet-stream")) {
    type.kind = BodyKind::bytes;
  }
  return type;
}

HeadJudgement settled(IpcVerdict verdict) { return {std::move(verdict), std::nullopt}; }

// A refusal carries no body kind, so settled() is true for it.
HeadJudgement refusal(std::string text, int status = 400) {
  IpcVerdict verdict;
  verdict.kind = IpcVerdict::Kind::refuse;
  verdict.refusal = std::move(text);
  verdict.refusal_status = status;
  return settled(std::move(verdict));
}

}  // namespace

InvokeKey InvokeKey::generate() {
  unsigned char bytes[kKeyBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // Without a random key every page script could call the commands; there is no safe way on.
    std::fprintf(stderr, "the system's random source failed; cannot create the invoke key\n");
    std::abort();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // Two hex digits per byte: 5 gives "05", 255 gives "ff".
  for (const unsigned char b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 15]);
  }
  return InvokeKey(std::move(text));
}

bool InvokeKey::matches(std::string_view received) const {
  if (received.size() != text_.size()) return false;
  return CRYPTO_memcmp(received.data(), text_.data(), text_.size()) == 0;
}

// The checks run in this order and the first failure decides: origin (403), callback id, error id,
// key present, type named, key value, type readable, then permission. A call from another origin
// is refused before its key is looked at.
HeadJudgement judge_call_head(const BridgeSettings& settings, CallHead head) {
  if (!head.origin || *head.origin != settings.origin) {
    return refusal("requests are only accepted from the application's own page", 403);
  }
  if (!head.callback) return refusal("missing or invalid header " + std::string(kCallbackHeader));
  if (!head.error) return refusal("missing or invalid header " + std::string(kErrorHeader));
  if (!head.key) return refusal("missing header " + std::string(kInvokeKeyHeader));
  if (!head.body.named) return refusal("missing header content-type");
  // Both ids go into the verdict before the key is compared, so a dropped call and a rejected one
  // still carry the ids the page gave.
  IpcVerdict verdict;
  verdict.callback = *head.callback;
  verdict.error = *head.error;
  if (!settings.key->matches(*head.key)) {
    verdict.kind = IpcVerdict::Kind::drop;
    return settled(std::move(verdict));
  }
  // Checked only after the key, so a wrong key is dropped even with an unreadable type.
  if (!head.body.kind) return refusal("unsupported content-type " + head.body.text);
  verdict.request.name = std::move(head.name);
  // Names without the built-in form are dispatched with no permission lookup; whether they exist
  // is decided later, when the runner may decline them.
  if (!is_builtin_name(verdict.request.name)) {
    verdict.kind = IpcVerdict::Kind::dispatch;
  } else if (builtin_allowed(*settings.permissions, settings.window, verdict.request.name)) {
    verdict.kind = IpcVerdict::Kind::builtin;
  } else {
    // A rejection is settled here: it is answered as an error value and its body is never
    // attached.
    verdict.kind = IpcVerdict::Kind::reject;
    verdict.answer = {false, json_string("Command " + verdict.request.name + " not allowed by ACL")};
    return settled(std::move(verdict));
  }
  // Builtin and dispatch return with the body kind set, which makes them accepted.
  return {std::move(verdict), head.body.kind};
}

HeadJudgement judge_ipc_head(const BridgeSettings& settings, const IpcRequest& request) {
  if (request.method == "OPTIONS") {
    IpcVerdict verdict;
    verdict.kind = IpcVerdict::Kind::preflight;
    return settled(std::move(verdict));
  }
  if (request.method != "POST") return refusal("only POST and OPTIONS are allowed", 405);
  CallHead head{
      .name = request.name,
      .origin = header(request.headers, kOriginHeader),
      .callback = parse_id(request.headers, kCallbackHeader),
      .error = parse_id(request.headers, kErrorHeader),
      .key = header(request.headers, kInvokeKeyHeader),
      .body = body_type(request.headers),
  };
  return judge_call_head(settings, std::move(head));
}

IpcVerdict HeadJudgement::complete(std::string body_text) && {
  // Reached only for an accepted judgement, whose body is set; any kind but json is bytes, each
  // char of the text taken as one byte from 0 to 255.
  if (body == BodyKind::json) {
    verdict.request.body = JsonBody{std::move(body_text)};
  } else {
    verdict.request.body = BytesBody{std::vector<std::uint8_t>(body_text.begin(), body_text.end())};
  }
  return std::move(verdict);
}

CommandAnswer command_not_found(std::string_view name) {
  return {false, json_string("Command " + std::string(name) + " not found")};
}

namespace {

// The two scripts talk through DOM events on the top document: the page's side asks with a
// request event, the bridge world's side answers with an answer event. Both carry JSON text only.
constexpr std::string_view kRequestEvent = "zarvo-bridge-request";
constexpr std::string_view kAnswerEvent = "zarvo-bridge-answer";

void fill(std::string& script, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = script.find(placeholder); at != std::string::npos;
       at = script.find(placeholder, at)) {
    script.replace(at, placeholder.size(), value);
    // Moving past the inserted value keeps the search from meeting a placeholder the value itself
    // contains.
    at += value.size();
  }
}

}  // namespace

std::string bridge_page_script() {
  std::string script(bridge_page_source());
  fill(script, "@REQUEST@", json_string(kRequestEvent));
  fill(script, "@ANSWER@", json_string(kAnswerEvent));
  return script;
}

std::string bridge_world_script(const InvokeKey& key, std::string_view command_base,
                                std::string_view message_handler) {
  std::string script(bridge_world_source());
  // Only the bridge world's script receives the key; the page world's gets only the event names.
  fill(script, "@KEY@", json_string(key.text()));
  fill(script, "@BASE@", json_string(command_base));
  fill(script, "@HANDLER@", json_string(message_handler));
  fill(script, "@REQUEST@", json_string(kRequestEvent));
  fill(script, "@ANSWER@", json_string(kAnswerEvent));
  return script;
}

}  // namespace zarvo
