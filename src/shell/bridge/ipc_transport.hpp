#pragma once
// The two transports of a command call in plain values: a request of the command scheme and a
// message of the channel each give the call's head, judged by the same rules; an answer or a
// refusal becomes what each transport sends back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/call_judgement.hpp"
#include "shell/serving/http_answer.hpp"

namespace zarvo {

// The answer of the command scheme: 200 with the result's JSON or 400 with the error's JSON.
HttpAnswer scheme_command_answer(const CommandAnswer& answer, std::string_view origin);
// A refusal of the command scheme: the text as plain text with its status.
HttpAnswer scheme_refusal(std::string_view text, int status, std::string_view origin);

// The channel's reply, JSON text of {"ok": bool, "value": the answer's JSON}. It goes back as a
// string: the bridge world passes it on unread and only the page's world parses it.
std::string channel_command_answer(const CommandAnswer& answer);
// A refusal on the channel: {"ok": false, "value": the text as a JSON string}.
std::string channel_refusal(std::string_view text);

// Header names compare in lower case; the scheme's request keeps the case the page sent.
std::string lower_case_header_name(std::string_view name);

// One message of the channel, as read from the script value: each member only when it has the
// expected type.
struct ChannelMessage {
  bool is_object = false;
  std::optional<std::string> cmd;
  std::optional<std::string> key;
  std::optional<double> callback;
  std::optional<double> error;
  std::optional<std::string> json;
  std::optional<std::vector<std::int32_t>> bytes;  // an array of numbers, each taken modulo 256
};

// A call id of the channel: only a whole number from 0 to 2^53 - 1, the integers a script number
// holds exactly.
std::optional<std::uint64_t> channel_call_id(double number);

// Judges a channel message as the same request would be judged on the scheme. The message carries
// no trustworthy origin of its own: the origin judged is the one of the document shown.
IpcVerdict judge_channel_message(const BridgeSettings& settings, const ChannelMessage& message,
                                 std::string_view shown_uri);

}  // namespace zarvo
