#pragma once
// The registered reason phrase of an HTTP status code. Messages use it rather than the phrase a
// server sent, which is free text and may be missing or misleading.

#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// None for a code that has no registered phrase (599, for example).
std::optional<std::string_view> standard_reason_phrase(unsigned status);

// "403 Forbidden": the code, a space and its phrase, or "<unknown status code>" for a code without one.
std::string status_with_reason(unsigned status);

}  // namespace zarvo
