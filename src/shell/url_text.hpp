#pragma once
// Percent-decoding of the page and local-file URLs; the lossy UTF-8 reading that follows it is
// utf8_lossy of commands/source_path.hpp.

#include <string>
#include <string_view>

#include "commands/source_path.hpp"

namespace zarvo {

// Each "%" followed by two hexadecimal digits becomes that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace zarvo
