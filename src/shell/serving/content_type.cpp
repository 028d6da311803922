/*
 * Picks the content type a served file is answered with. detect_content_type looks at the file's
 * first bytes: WebP first, then the fixed signature table, then ISO media brands, HTML tags, XML
 * and script markers. content_type_for takes that result unless the path ends with ".svg" or the
 * bytes gave nothing, then falls back to the extension table, whose default is "text/html".
 */
#include "shell/serving/content_type.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace zarvo {
namespace {

// Matches only when the whole signature fits at `offset`, so a head shorter than the signature
// never matches and substr never reads past the end.
bool starts_with_at(std::string_view bytes, std::size_t offset, std::string_view signature) {
  return bytes.size() >= offset + signature.size() && bytes.substr(offset, signature.size()) == signature;
}

// The tags are written in upper case and each byte is upper-cased before comparing, so "<html" and
// "<HtMl" both match "<HTML"; the unsigned char cast keeps toupper defined for bytes above 0x7F.
bool iequals_prefix(std::string_view bytes, std::string_view upper_tag) {
  if (bytes.size() < upper_tag.size()) return false;
  for (std::size_t i = 0; i < upper_tag.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(bytes[i])) != static_cast<unsigned char>(upper_tag[i]))
      return false;
  }
  return true;
}

// The tags of the web's HTML sniffing rule; each must be followed by a space or ">".
constexpr std::array<std::string_view, 17> kHtmlTags = {
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};

bool looks_like_html(std::string_view bytes) {
  // Leading space, tab, LF, CR and FF are skipped before a tag is looked for.
  std::size_t start = 0;
  while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n' ||
                                  bytes[start] == '\r' || bytes[start] == '\f')) {
    ++start;
  }
  const std::string_view rest = bytes.substr(start);
  for (const std::string_view tag : kHtmlTags) {
    // A byte must follow the tag, and it must be a space or ">": "<p>" matches "<P", "<pre" does
    // not because 'r' follows, and a head ending right after "<P" does not match either.
    if (iequals_prefix(rest, tag) && rest.size() > tag.size() &&
        (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) {
      return true;
    }
  }
  return false;
}

// ISO base media files carry their brand after "ftyp" at offset 4.
std::optional<std::string_view> detect_iso_media(std::string_view bytes) {
  // "ftyp" at offset 4 needs 8 bytes and the brand needs 12, so the size check keeps substr(8, 4)
  // a full four bytes.
  if (!starts_with_at(bytes, 4, "ftyp") || bytes.size() < 12) return std::nullopt;
  const std::string_view brand = bytes.substr(8, 4);
  if (brand == "avif" || brand == "avis") return "image/avif";
  if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1") return "image/heif";
  if (brand == "isom" || brand == "iso2" || brand == "mp41" || brand == "mp42" || brand == "avc1" ||
      brand == "dash") {
    return "video/mp4";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> detect_content_type(std::string_view head) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kSignatures = {{
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {std::string_view("II*\0", 4), "image/tiff"},
      {std::string_view("MM\0*", 4), "image/tiff"},
      {"BM", "image/bmp"},
      {std::string_view("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"%PDF-", "application/pdf"},
      {std::string_view("\0asm", 4), "application/wasm"},
      {"PK\x03\x04", "application/zip"},
      {"\x1F\x8B\x08", "application/gzip"},
  }};
  // WebP needs two markers, "RIFF" at 0 and "WEBP" at 8, so it is tested on its own before the
  // single-prefix table.
  if (starts_with_at(head, 0, "RIFF") && starts_with_at(head, 8, "WEBP")) return "image/webp";
  for (const auto& [signature, type] : kSignatures) {
    if (starts_with_at(head, 0, signature)) return type;
  }
  if (auto media = detect_iso_media(head)) return media;
  if (looks_like_html(head)) return "text/html";
  if (starts_with_at(head, 0, "<?xml") || starts_with_at(head, 0, "\xEF\xBB\xBF<?xml")) return "text/xml";
  if (starts_with_at(head, 0, "#!")) return "text/x-shellscript";
  return std::nullopt;
}

std::string_view content_type_for_extension(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTable = {{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  // With no dot the whole path is compared, so "README" finds nothing and gets the default;
  // "a.tar.gz" yields "gz", which is also not in the table.
  const std::size_t dot = path.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& [key, type] : kTable) {
    if (key == extension) return type;
  }
  return "text/html";
}

std::string content_type_for(std::string_view head, std::string_view path) {
  if (!path.ends_with(".svg")) {
    // A detected type wins unless it is "text/plain"; then, as for no detection, the extension
    // decides.
    if (const auto detected = detect_content_type(head); detected && *detected != "text/plain") {
      return std::string(*detected);
    }
  }
  return std::string(content_type_for_extension(path));
}

}  // namespace zarvo
