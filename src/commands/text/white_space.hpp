#pragma once
// Trimming by the Unicode White_Space property, as the page's own trim does, so a path or an
// EXIF text padded with a no-break or ideographic space is read the same on both sides.

#include <string_view>

namespace zarvo {

// Removes the characters with the Unicode White_Space property from both ends; invalid UTF-8
// bytes count as text and stop the trimming.
std::string_view trim_white_space(std::string_view text);

}  // namespace zarvo
