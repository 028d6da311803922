/*
 * Turns the two transports' inputs into one judgement and their answers into what each sends back.
 * A channel message is mapped onto a CallHead and judged by judge_call_head like a scheme request.
 * Scheme answers become HTTP answers with an allow-origin header, and channel answers become JSON
 * text.
 */
#include "shell/bridge/ipc_transport.hpp"

#include <cmath>

#include "commands/json/writer.hpp"
#include "shell/serving/url_text.hpp"

namespace zarvo {
namespace {

// The largest integer a script number holds exactly.
constexpr double kLargestExactInteger = 9007199254740991.0;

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
  // The answer's JSON goes out unchanged; only the status shows success.
  return scheme_answer(answer.ok ? 200 : 400, "application/json", answer.json, origin);
}

HttpAnswer scheme_refusal(std::string_view text, int status, std::string_view origin) {
  return scheme_answer(status, "text/plain", std::string(text), origin);
}

std::string channel_command_answer(const CommandAnswer& answer) {
  // answer.json is inserted raw, as it is already JSON text.
  return std::string("{\"ok\":") + (answer.ok ? "true" : "false") + ",\"value\":" + answer.json + "}";
}

std::string channel_refusal(std::string_view text) {
  return "{\"ok\":false,\"value\":" + json_string(text) + "}";
}

std::string lower_case_header_name(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    // Only ASCII letters change; other bytes are kept.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::optional<std::uint64_t> channel_call_id(double number) {
  // The negated test also rejects NaN; 3.5 fails the floor test, and 2^53 is past the limit, so
  // both give nothing.
  if (!(number >= 0) || number > kLargestExactInteger || std::floor(number) != number) return std::nullopt;
  return static_cast<std::uint64_t>(number);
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
  CallHead head;
  head.name = message.cmd.value_or("");
  // An empty origin leaves the head's origin unset, so the call is refused with 403 like a foreign
  // one.
  if (std::string origin = uri_origin(shown_uri); !origin.empty()) head.origin = std::move(origin);
  // A number that is not a call id leaves the id unset, so the call is refused as missing or
  // invalid.
  if (message.callback) head.callback = channel_call_id(*message.callback);
  if (message.error) head.error = channel_call_id(*message.error);
  head.key = message.key;
  // JSON wins when both bodies are present; a message with neither has no named type and is
  // refused.
  if (message.json || message.bytes) {
    head.body.named = true;
    head.body.kind = message.json ? BodyKind::json : BodyKind::bytes;
  }
  HeadJudgement judged = judge_call_head(settings, std::move(head));
  if (judged.settled()) return std::move(judged.verdict);
  if (message.json) return std::move(judged).complete(*message.json);
  std::string bytes;
  // Masking with 0xFF keeps the low byte: 300 becomes 44 and -1 becomes 255.
  for (const std::int32_t byte : *message.bytes) bytes.push_back(static_cast<char>(byte & 0xFF));
  return std::move(judged).complete(std::move(bytes));
}

}  // namespace zarvo
