/*
 * Builds and takes apart the addresses of the shell's schemes by plain text prefix matching
 * against the fixed origins and bases, without a URL parser.
 */
#include "shell/serving/schemes.hpp"

#include <fmt/format.h>

#include "commands/text/utf8.hpp"
#include "shell/serving/url_text.hpp"

namespace zarvo {

std::string page_documents_pattern() { return std::string(kPageScheme) + "://*/*"; }

std::string start_page_url(const WindowConfig& window) {
  return std::string(kPageOrigin) + "/" + std::string(window.url);
}

std::string scheme_url_rest(std::string_view uri, std::string_view base) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  if (!uri.starts_with(base)) return {};
  return std::string(uri.substr(base.size()));
}

std::string command_name_from_url(std::string_view uri) {
  return utf8_lossy(percent_decode(scheme_url_rest(uri, kCommandBase)));
}

std::string local_file_url_path(std::string_view uri) {
  // An address outside the local-file origin gives "/" alone.
  return "/" + scheme_url_rest(uri, std::string(kLocalFileOrigin) + "/");
}

std::string url_query(std::string_view uri) {
  // The fragment is dropped before "?" is searched for, so a "?" inside the fragment is never
  // taken as the start of a query.
  uri = uri.substr(0, uri.find('#'));
  const std::size_t mark = uri.find('?');
  return mark == std::string_view::npos ? std::string() : std::string(uri.substr(mark + 1));
}

HttpAnswer scheme_failure(std::string_view uri, std::string_view reason, std::string_view origin) {
  HttpAnswer answer;
  answer.status = 500;
  answer.content_type = "text/plain";
  answer.headers.emplace_back("Access-Control-Allow-Origin", origin);
  answer.body = fmt::format("Could not answer the request for {}: {}", uri, reason);
  return answer;
}

}  // namespace zarvo
