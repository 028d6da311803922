#include "shell/bridge.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace zarvo {
namespace {

constexpr std::size_t kKeyBytes = 32;

std::optional<std::uint64_t> parse_id(const std::map<std::string, std::string>& headers, std::string_view name) {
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

IpcVerdict judge_ipc_request(const BridgeSettings& settings, IpcRequest request) {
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
  if (request.name.empty()) return refusal("missing command name in the request path");
  const auto content_type = request.headers.find("content-type");
  if (content_type == request.headers.end()) return refusal("missing header content-type");

  IpcVerdict verdict;
  verdict.callback = *callback;
  verdict.error = *error;
  if (!settings.key->matches(key->second)) {
    verdict.kind = IpcVerdict::Kind::drop;
    return verdict;
  }

  const std::string_view type = content_type->second;
  if (type.starts_with("application/json")) {
    verdict.request.body = JsonBody{std::move(request.body)};
  } else if (type.starts_with("application/octet-stream")) {
    verdict.request.body = BytesBody{std::vector<std::uint8_t>(request.body.begin(), request.body.end())};
  } else {
    return refusal("unsupported content-type " + content_type->second);
  }
  verdict.request.name = std::move(request.name);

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

std::string bridge_script(const InvokeKey& key, std::string_view command_base, std::string_view message_handler) {
  // Runs before any page script, so the references it keeps (fetch, JSON, crypto) are the
  // browser's own even if the page replaces them later.
  static constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  const KEY = @KEY@;
  const BASE = @BASE@;
  const HANDLER = @HANDLER@;
  const fetchRef = window.fetch.bind(window);
  const parse = JSON.parse.bind(JSON);
  const stringify = JSON.stringify.bind(JSON);
  const randomValues = crypto.getRandomValues.bind(crypto);
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[HANDLER];
  let useChannel = false;

  function newIds() {
    const words = new Uint32Array(2);
    randomValues(words);
    // Fresh ids per call keep a retried request recognisable to the shell across page loads.
    return [words[0] * 2 + 1, words[1] * 2];
  }

  function payloadOf(args) {
    if (args instanceof ArrayBuffer) return { bytes: args };
    if (ArrayBuffer.isView(args)) {
      return { bytes: args.buffer.slice(args.byteOffset, args.byteOffset + args.byteLength) };
    }
    if (Array.isArray(args)) return { bytes: Uint8Array.from(args).buffer };
    return { json: stringify(args === undefined ? {} : args) };
  }

  async function overScheme(cmd, payload, callback, error) {
    const isJson = payload.json !== undefined;
    const response = await fetchRef(BASE + encodeURIComponent(cmd), {
      method: "POST",
      // Byte payloads go as an ArrayBuffer: a Blob body to a custom scheme crashes the web view.
      body: isJson ? payload.json : payload.bytes,
      headers: {
        "Content-Type": isJson ? "application/json" : "application/octet-stream",
        "Zarvo-Callback": String(callback),
        "Zarvo-Error": String(error),
        "Zarvo-Invoke-Key": KEY,
      },
    });
    const type = response.headers.get("content-type") || "";
    const text = await response.text();
    if (type.startsWith("application/json")) return { ok: response.status === 200, value: parse(text) };
    return { ok: false, value: text };
  }

  function overChannel(cmd, payload, callback, error) {
    const message = { cmd: cmd, callback: callback, error: error, key: KEY, origin: location.origin };
    if (payload.json !== undefined) message.json = payload.json;
    else message.bytes = Array.from(new Uint8Array(payload.bytes));
    return channel.postMessage(message);
  }

  async function send(cmd, args) {
    const payload = payloadOf(args);
    const [callback, error] = newIds();
    if (!useChannel) {
      try {
        return await overScheme(cmd, payload, callback, error);
      } catch (transportFailure) {
        if (!channel) throw transportFailure;
        useChannel = true;
      }
    }
    return await overChannel(cmd, payload, callback, error);
  }

  const internals = Object.freeze({
    invoke(cmd, args = {}) {
      return send(cmd, args).then((answer) => {
        if (answer.ok) return answer.value;
        throw answer.value;
      });
    },
    toLocalFileUrl(path, scheme = "asset") {
      return scheme + "://localhost/" + encodeURIComponent(path);
    },
  });
  Object.defineProperty(window, "__SHELL_INTERNALS__", { value: internals, configurable: false, writable: false });
})();
)JS";
  std::string script(kScript);
  const auto replace = [&script](std::string_view placeholder, const std::string& value) {
    script.replace(script.find(placeholder), placeholder.size(), value);
  };
  replace("@KEY@", json_string(key.text()));
  replace("@BASE@", json_string(command_base));
  replace("@HANDLER@", json_string(message_handler));
  return script;
}

}  // namespace zarvo
