/*
 * Small text helpers for addresses: percent-decoding, and reading a URI's lowercased scheme and
 * its origin.
 */
#include "shell/serving/url_text.hpp"

namespace zarvo {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" needs two characters after it; one with bad hex digits, or too near the end, is copied
    // as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // The result may hold any byte, including NUL or invalid UTF-8, so text callers here pass
        // it through utf8_lossy.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string uri_scheme(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  // No colon, or a colon at the start, means there is no scheme.
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = uri[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // The first character must be a letter; digits, "+", "-" and "." are allowed only after it.
    // The scheme is returned lowercased, so "HTTPS:" gives "https".
    if (!letter && !(i > 0 && other)) return {};
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return scheme;
}

std::string uri_origin(std::string_view uri) {
  const std::string scheme = uri_scheme(uri);
  if (scheme.empty() || uri.substr(scheme.size(), 3) != "://") return {};
  const std::string_view rest = uri.substr(scheme.size() + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  return scheme + "://" + std::string(authority);
}

}  // namespace zarvo
