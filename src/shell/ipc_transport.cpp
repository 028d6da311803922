/*
 * Shapes command answers and refusals into the two reply forms the shell uses: HTTP answers for
 * the custom scheme and JSON text for the script channel. judge_channel_message rebuilds a channel
 * message as a POST IpcRequest with the same headers a scheme request would carry. The same
 * judge_ipc_request rules therefore decide calls from both transports.
 */
#include "shell/ipc_transport.hpp"

#include <cmath>

#include "shell/url_text.hpp"

namespace zarvo {
namespace {

// The largest integer a script number holds exactly.
constexpr double kLargestExactInteger = 9007199254740991.0;

// Every scheme answer allows the caller's origin through Access-Control-Allow-Origin.
HttpAnswer scheme_answer(int status, std::string_view content_type, std::string body,
                         std::string_view origin) {
  HttpAnswer http;
  http.status = status;
  http.content_type = content_type;
  http.headers.emplace_back("Access-Control-Allow-Origin", origin);
  http.body = std::move(body);
  return http;
}

}  // namespace

HttpAnswer scheme_command_answer(const CommandAnswer& answer, std::string_view origin) {
  // A successful answer gets 200 and a failed one 400; the body is answer.json unchanged.
  return scheme_answer(answer.ok ? 200 : 400, "application/json", answer.json, origin);
}

HttpAnswer scheme_refusal(std::string_view text, int status, std::string_view origin) {
  return scheme_answer(status, "text/plain", std::string(text), origin);
}

std::string channel_command_answer(const CommandAnswer& answer) {
  // answer.json is inserted as it is, so it must already be JSON: ok with "[1,2]" gives
  // {"ok":true,"value":[1,2]}.
  return std::string("{\"ok\":") + (answer.ok ? "true" : "false") + ",\"value\":" + answer.json + "}";
}

std::string channel_refusal(std::string_view text) {
  // The refusal text is escaped as a JSON string, so any quotes in it cannot break the reply.
  return "{\"ok\":false,\"value\":" + json_string(text) + "}";
}

std::string lower_case_header_name(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::optional<std::string> channel_call_id(double number) {
  // NaN fails !(number >= 0). So 42.0 gives "42", while 42.5, -1 and 2^53 give nothing.
  if (!(number >= 0) || number > kLargestExactInteger || std::floor(number) != number) return std::nullopt;
  return std::to_string(static_cast<std::uint64_t>(number));
}

IpcVerdict judge_channel_message(const BridgeSettings& settings, const ChannelMessage& message,
                                 std::string_view shown_uri) {
  if (!message.is_object) {
    IpcVerdict verdict;
    verdict.kind = IpcVerdict::Kind::refuse;
    verdict.refusal = "requests are only accepted from the application's own page";
    verdict.refusal_status = 403;
    return verdict;
  }
  IpcRequest ipc;
  ipc.method = "POST";
  ipc.name = message.cmd.value_or("");
  // The origin header is set only when the shown URI yields a non-empty origin.
  if (const std::string origin = uri_origin(shown_uri); !origin.empty()) {
    ipc.headers[std::string(kOriginHeader)] = origin;
  }
  if (message.key) ipc.headers[std::string(kInvokeKeyHeader)] = *message.key;
  // An id that is not a whole number in range is dropped, leaving the header out rather than
  // refusing the message.
  if (message.callback) {
    if (auto id = channel_call_id(*message.callback)) ipc.headers[std::string(kCallbackHeader)] = *id;
  }
  if (message.error) {
    if (auto id = channel_call_id(*message.error)) ipc.headers[std::string(kErrorHeader)] = *id;
  }
  if (message.json) {
    ipc.headers["content-type"] = "application/json";
    ipc.body = *message.json;
  } else if (message.bytes) {
    ipc.headers["content-type"] = "application/octet-stream";
    // Each element keeps only its low 8 bits: 256 becomes 0 and -1 becomes 0xFF.
    for (const std::int32_t byte : *message.bytes) ipc.body.push_back(static_cast<char>(byte & 0xFF));
  }
  return judge_ipc_request(settings, std::move(ipc));
}

}  // namespace zarvo
