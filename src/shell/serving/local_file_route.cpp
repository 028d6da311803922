/*
 * Builds the LocalFileRequest from the head's URI and headers and lets find_local_file refuse it.
 * An accepted GET that carries a size hint becomes display-copy work; every other accepted request
 * stays plain file work.
 */
#include "shell/serving/local_file_route.hpp"

#include <algorithm>
#include <optional>

#include "shell/serving/schemes.hpp"

namespace zarvo {
namespace {

// Only capitals in the name are lowered, since kRange is already lower case, so "Range" and
// "RANGE" both match.
bool is_range_header(std::string_view name) {
  constexpr std::string_view kRange = "range";
  return std::ranges::equal(name, kRange, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::optional<std::string> counted_range(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::optional<std::string> range;
  for (const auto& [name, value] : headers) {
    if (!is_range_header(name)) continue;
    // A second range header drops the range entirely, so the file is answered whole, not by either
    // header.
    if (range) return std::nullopt;
    range = value;
  }
  return range;
}

}  // namespace

std::variant<HttpAnswer, LocalFileRoute> route_local_file_request(const LocalFileRequestHead& head,
                                                                  const LocalFileScope& scope,
                                                                  std::uint64_t document,
                                                                  std::string_view origin) {
  LocalFileRequest request;
  request.url_path = local_file_url_path(head.uri);
  request.method = head.method;
  request.range = counted_range(head.headers);
  request.query = url_query(head.uri);
  auto found = find_local_file(request, scope, origin);
  // A refusal is returned as the answer itself, and no route is built.
  if (auto* refused = std::get_if<HttpAnswer>(&found)) return std::move(*refused);

  LocalFileRoute route{std::move(request), std::get<LocalFileTarget>(std::move(found))};
  route.document = document;
  if (route.request.method == "GET") {
    if (const auto side = display_size_hint(route.request.query)) {
      route.work = LocalFileWork::display_copy;
      route.copy_side = *side;
    }
  }
  return route;
}

}  // namespace zarvo
