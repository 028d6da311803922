#pragma once
// Percent-decoding of the page and local-file URLs, the scheme and origin of an address; the lossy UTF-8
// reading that follows it is utf8_lossy of commands/text/utf8.hpp.

#include <string>
#include <string_view>

#include "commands/text/utf8.hpp"

namespace zarvo {

// Each "%" followed by two hexadecimal digits becomes that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

// The scheme of an absolute URI in lower case ("MailTo:x" gives "mailto"); empty when the text
// does not begin with a valid scheme and a colon.
std::string uri_scheme(std::string_view uri);

// "scheme://host[:port]" of a hierarchical URI, the scheme in lower case; empty for any other text.
std::string uri_origin(std::string_view uri);

}  // namespace zarvo
