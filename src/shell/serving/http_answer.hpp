#pragma once
// One answer of a custom scheme, built without the web view; the GTK layer copies it into a
// WebKit response.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo {

struct HttpAnswer {
  int status = 200;
  std::string content_type;  // empty: no content type
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  const std::string* header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return &value;
    }
    return nullptr;
  }
};

}  // namespace zarvo
