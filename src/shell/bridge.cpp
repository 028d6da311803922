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
  if (std::optional<IpcVerdict> settled = judge_ipc_head(settings, request)) return std::move(*settled);
  IpcVerdict verdict;
  verdict.callback = *parse_id(request.headers, kCallbackHeader);
  verdict.error = *parse_id(request.headers, kErrorHeader);
  if (request.headers.at("content-type").starts_with("application/json")) {
    verdict.request.body = JsonBody{std::move(request.body)};
  } else {
    verdict.request.body = BytesBody{std::vector<std::uint8_t>(request.body.begin(), request.body.end())};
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

namespace {

// The two scripts talk through DOM events on the top document: the page's side asks with a
// request event, the bridge world's side answers with an answer event. Both carry JSON text only.
constexpr std::string_view kRequestEvent = "zarvo-bridge-request";
constexpr std::string_view kAnswerEvent = "zarvo-bridge-answer";

void fill(std::string& script, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at)) {
    script.replace(at, placeholder.size(), value);
    at += value.size();
  }
}

}  // namespace

std::string bridge_page_script() {
  // Runs in the page's own script world before any page script and holds nothing a page script
  // could misuse: it turns a call into a request event and settles the call on its answer event.
  // The built-ins it keeps are the browser's own even if the page replaces them later.
  static constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  const REQUEST = @REQUEST@;
  const ANSWER = @ANSWER@;
  const top = document;
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const PromiseRef = Promise;
  const ErrorRef = Error;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const BufferRef = ArrayBuffer;
  const BytesRef = Uint8Array;
  const bytesFrom = Array.from;
  const pending = Object.create(null);
  let next = 0;

  function payloadOf(args) {
    if (args instanceof BufferRef) return { bytes: bytesFrom(new BytesRef(args)) };
    if (isView(args)) return { bytes: bytesFrom(new BytesRef(args.buffer, args.byteOffset, args.byteLength)) };
    if (isArray(args)) return { bytes: bytesFrom(apply(BytesRef.from, BytesRef, [args])) };
    return { json: stringify(args === undefined ? {} : args) };
  }

  apply(listen, top, [ANSWER, (event) => {
    let answer;
    try {
      answer = parse(event.detail);
    } catch (notJson) {
      return;
    }
    const call = answer && pending[answer.id];
    if (!call) return;
    delete pending[answer.id];
    if (answer.failure !== undefined) call.reject(new ErrorRef(answer.failure));
    else if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.value);
  }]);

  const internals = Object.freeze({
    invoke(cmd, args = {}) {
      return new PromiseRef((resolve, reject) => {
        const id = ++next;
        const request = payloadOf(args);
        request.id = id;
        request.cmd = String(cmd);
        pending[id] = { resolve, reject };
        apply(dispatch, top, [new Custom(REQUEST, { detail: stringify(request) })]);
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
  fill(script, "@REQUEST@", json_string(kRequestEvent));
  fill(script, "@ANSWER@", json_string(kAnswerEvent));
  return script;
}

std::string bridge_world_script(const InvokeKey& key, std::string_view command_base, std::string_view message_handler) {
  // Runs in the bridge's own script world, whose globals and built-ins no page script can see
  // or replace; only this world holds the key and reaches the message channel.
  static constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  const KEY = @KEY@;
  const BASE = @BASE@;
  const HANDLER = @HANDLER@;
  const REQUEST = @REQUEST@;
  const ANSWER = @ANSWER@;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[HANDLER];
  let useChannel = false;

  function newIds() {
    const words = new Uint32Array(2);
    crypto.getRandomValues(words);
    // Fresh ids per call keep a retried request recognisable to the shell across page loads.
    return [words[0] * 2 + 1, words[1] * 2];
  }

  async function overScheme(cmd, payload, callback, error) {
    const isJson = payload.json !== undefined;
    const response = await fetch(BASE + encodeURIComponent(cmd), {
      method: "POST",
      // Byte payloads go as an ArrayBuffer: the shell reads no Blob body.
      body: isJson ? payload.json : payload.bytes.buffer,
      headers: {
        "Content-Type": isJson ? "application/json" : "application/octet-stream",
        "Zarvo-Callback": String(callback),
        "Zarvo-Error": String(error),
        "Zarvo-Invoke-Key": KEY,
      },
    });
    const type = response.headers.get("content-type") || "";
    const text = await response.text();
    if (type.startsWith("application/json")) return { ok: response.status === 200, value: JSON.parse(text) };
    return { ok: false, value: text };
  }

  function overChannel(cmd, payload, callback, error) {
    const message = { cmd: cmd, callback: callback, error: error, key: KEY };
    if (payload.json !== undefined) message.json = payload.json;
    else message.bytes = Array.from(payload.bytes);
    return channel.postMessage(message);
  }

  async function send(cmd, payload) {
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

  function answer(id, outcome) {
    outcome.id = id;
    document.dispatchEvent(new CustomEvent(ANSWER, { detail: JSON.stringify(outcome) }));
  }

  document.addEventListener(REQUEST, (event) => {
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch (notJson) {
      return;
    }
    if (!request || typeof request.id !== "number" || typeof request.cmd !== "string") return;
    let payload;
    if (typeof request.json === "string") payload = { json: request.json };
    else if (Array.isArray(request.bytes)) payload = { bytes: Uint8Array.from(request.bytes) };
    else return;
    send(request.cmd, payload).then(
      (outcome) => answer(request.id, { ok: outcome.ok, value: outcome.value }),
      (failure) => answer(request.id, { failure: String(failure && failure.message ? failure.message : failure) }),
    );
  });
})();
)JS";
  std::string script(kScript);
  fill(script, "@KEY@", json_string(key.text()));
  fill(script, "@BASE@", json_string(command_base));
  fill(script, "@HANDLER@", json_string(message_handler));
  fill(script, "@REQUEST@", json_string(kRequestEvent));
  fill(script, "@ANSWER@", json_string(kAnswerEvent));
  return script;
}

}  // namespace zarvo
