#pragma once
// Content types of served files (page files and local files): the file's first bytes decide
// first, then the path's extension.

#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// Recognises a file by its first bytes: image and font signatures, HTML by the web's
// content-sniffing tags, XML, shell scripts and a few containers. Nothing for anything else.
std::optional<std::string_view> detect_content_type(std::string_view head);

// The type for the text after the last "." of `path` (the whole path when it has none), from the
// fixed extension table; "text/html" when the text is not in it.
std::string_view content_type_for_extension(std::string_view path);

// The served type: the detector first, unless the path ends with ".svg" (an SVG would be taken
// for XML), then the extension table.
std::string content_type_for(std::string_view head, std::string_view path);

}  // namespace zarvo
