/*
 * Judges a command-scheme request in two passes and builds the bridge's two start-up scripts.
 * judge_ipc_head settles what the method and headers alone decide, and returns nothing when the
 * call may go on. judge_ipc_request then moves the body in as JSON text or bytes and sorts the
 * name into a built-in service or one of the program's commands. The invoke key from
 * InvokeKey::generate is checked by matches and written into the bridge world's script.
 */
#include "shell/bridge.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "shell/bridge_scripts.hpp"

namespace zarvo {
namespace {

constexpr std::size_t kKeyBytes = 32;

// Reads a header as an unsigned decimal id: "42" gives 42, while "42x", "-1", "" and anything past
// 2^64 - 1 give nothing, as a missing header does.
std::optional<std::uint64_t> parse_id(const std::map<std::string, std::string>& headers,
                                      std::string_view name) {
  const auto it = headers.find(std::string(name));
  if (it == headers.end()) return std::nullopt;
  std::uint64_t value = 0;
  const char* first = it->second.data();
  const char* last = first + it->second.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

IpcVerdict refusal(std::string text, int status = 400) {
  IpcVerdict verdict;
  verdict.kind = IpcVerdict::Kind::refuse;
  verdict.refusal = std::move(text);
  verdict.refusal_status = status;
  return verdict;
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
  // Each byte becomes two lower-case hex digits, high half first: 167 gives "a7", so the 32 bytes
  // make a 64-character key.
  for (const unsigned char b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 15]);
  }
  return InvokeKey(std::move(text));
}

bool InvokeKey::matches(std::string_view received) const {
  // A wrong length returns at once, so only the length, never the content, can show in the timing.
  if (received.size() != text_.size()) return false;
  return CRYPTO_memcmp(received.data(), text_.data(), text_.size()) == 0;
}

// Order matters here. OPTIONS is answered before any header is looked at, and the callback and
// error ids are checked before the key, because a dropped call keeps both ids.
std::optional<IpcVerdict> judge_ipc_head(const BridgeSettings& settings, const IpcRequest& request) {
  if (request.method == "OPTIONS") {
    IpcVerdict verdict;
    verdict.kind = IpcVerdict::Kind::preflight;
    return verdict;
  }
  if (request.method != "POST") return refusal("only POST and OPTIONS are allowed", 405);

  const auto origin = request.headers.find(std::string(kOriginHeader));
  if (origin == request.headers.end() || origin->second != settings.origin) {
    return refusal("requests are only accepted from the application's own page", 403);
  }
  const auto callback = parse_id(request.headers, kCallbackHeader);
  if (!callback) return refusal("missing or invalid header " + std::string(kCallbackHeader));
  const auto error = parse_id(request.headers, kErrorHeader);
  if (!error) return refusal("missing or invalid header " + std::string(kErrorHeader));
  const auto key = request.headers.find(std::string(kInvokeKeyHeader));
  if (key == request.headers.end()) return refusal("missing header " + std::string(kInvokeKeyHeader));
  const auto content_type = request.headers.find("content-type");
  if (content_type == request.headers.end()) return refusal("missing header content-type");
  // A wrong key is dropped, not refused, so the sender gets no text back. It is checked before the
  // content-type's value, so a wrong key with an unsupported type is still dropped.
  if (!settings.key->matches(key->second)) {
    IpcVerdict verdict;
    verdict.kind = IpcVerdict::Kind::drop;
    verdict.callback = *callback;
    verdict.error = *error;
    return verdict;
  }
  const std::string_view type = content_type->second;
  if (!type.starts_with("application/json") && !type.starts_with("application/octet-stream")) {
    return refusal("unsupported content-type " + content_type->second);
  }
  return std::nullopt;
}

IpcVerdict judge_ipc_request(const BridgeSettings& settings, IpcRequest request) {
  // Past this point every header judge_ipc_head checked is present and well formed, so the
  // dereferences and at() below cannot fail.
  if (std::optional<IpcVerdict> settled = judge_ipc_head(settings, request)) return std::move(*settled);
  IpcVerdict verdict;
  verdict.callback = *parse_id(request.headers, kCallbackHeader);
  verdict.error = *parse_id(request.headers, kErrorHeader);
  // Anything that passed and is not JSON began with application/octet-stream and is copied byte
  // for byte.
  if (request.headers.at("content-type").starts_with("application/json")) {
    verdict.request.body = JsonBody{std::move(request.body)};
  } else {
    verdict.request.body = BytesBody{std::vector<std::uint8_t>(request.body.begin(), request.body.end())};
  }
  verdict.request.name = std::move(request.name);
  // Only "plugin:" names go through the permission lookup; any other name is dispatched without
  // one, and a refused built-in is answered as an error value rather than a refusal.
  if (is_builtin_name(verdict.request.name)) {
    if (builtin_allowed(*settings.permissions, settings.window, verdict.request.name)) {
      verdict.kind = IpcVerdict::Kind::builtin;
    } else {
      verdict.kind = IpcVerdict::Kind::reject;
      verdict.answer = {false, json_string("Command " + verdict.request.name + " not allowed by ACL")};
    }
    return verdict;
  }
  verdict.kind = IpcVerdict::Kind::dispatch;
  return verdict;
}

CommandAnswer command_not_found(std::string_view name) {
  return {false, json_string("Command " + std::string(name) + " not found")};
}

namespace {

// The two scripts talk through DOM events on the top document: the page's side asks with a
// request event, the bridge world's side answers with an answer event. Both carry JSON text only.
constexpr std::string_view kRequestEvent = "zarvo-bridge-request";
constexpr std::string_view kAnswerEvent = "zarvo-bridge-answer";

// Replaces every occurrence of the placeholder; the search resumes after the inserted value, so a
// value that itself contains the placeholder is not replaced again.
void fill(std::string& script, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = script.find(placeholder); at != std::string::npos;
       at = script.find(placeholder, at)) {
    script.replace(at, placeholder.size(), value);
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
  // Each value goes in as a JSON string literal, so the script sees it as a quoted string.
  fill(script, "@KEY@", json_string(key.text()));
  fill(script, "@BASE@", json_string(command_base));
  fill(script, "@HANDLER@", json_string(message_handler));
  fill(script, "@REQUEST@", json_string(kRequestEvent));
  fill(script, "@ANSWER@", json_string(kAnswerEvent));
  return script;
}

}  // namespace zarvo
