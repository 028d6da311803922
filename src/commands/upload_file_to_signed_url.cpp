#include "commands/upload_file_to_signed_url.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "commands/http/status_reason.hpp"
#include "commands/json/reader.hpp"
#include "commands/platform/source_file.hpp"
#include "commands/source_path.hpp"
#include "commands/text/path_text.hpp"
#include "commands/text/utf8.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kLabel = "signed proxy upload";

std::string status_text(unsigned status) {
  const auto phrase = standard_reason_phrase(status);
  return fmt::format("{} {}", status, phrase ? *phrase : "<unknown status code>");
}

}  // namespace

Outcome<std::vector<HttpHeader>> parse_upload_headers(std::string_view headers_json) {
  json::Cursor cursor(headers_json);
  const auto first = cursor.skip_whitespace();
  if (!first) return cursor.fail_at_peek(json::eof_value);
  if (*first != '{') return cursor.invalid_type("a map");
  if (auto opened = cursor.begin_container(); !opened) return opened.failure();

  std::vector<HttpHeader> headers;
  std::unordered_map<std::string, std::size_t> index;  // name -> position in `headers`
  json::MemberReader members(cursor);
  for (;;) {
    auto key = members.next_key();
    if (!key) return key.failure();
    if (!*key) break;
    if (auto colon = members.colon(); !colon) return colon.failure();
    auto value = json::read_string_value(cursor, "a string");
    if (!value) return value.failure();
    const auto [slot, inserted] = index.try_emplace(**key, headers.size());
    if (inserted)
      headers.push_back({std::move(**key), std::move(*value)});
    else
      headers[slot->second].value = std::move(*value);
  }
  if (auto closed = members.end(); !closed) return closed.failure();
  if (auto finished = cursor.finish(); !finished) return finished.failure();
  return headers;
}

Outcome<UploadResult> upload_file_to_signed_url(std::string_view path, std::string_view url,
                                                std::string_view headers_json) {
  return upload_file_to_signed_url_within(path, url, headers_json, HttpTimeLimits{});
}

Outcome<UploadResult> upload_file_to_signed_url_within(std::string_view path, std::string_view url,
                                                       std::string_view headers_json,
                                                       const HttpTimeLimits& limits) {
  auto source = resolve_source_path(path, kLabel);
  if (!source) return source.failure();
  const std::string shown = display_path(*source);

  // The file is opened before the headers are looked at, so an unreadable file is reported first.
  // It is sent from its descriptor at the size it had when opened.
  auto file = SourceFile::open(*source);
  if (!file) return fail(fmt::format("Failed to read upload source {}: {}", shown, file.error()));
  const SourceFile& opened = *file;
  const HttpBody body{opened.size(), [&opened](std::uint64_t offset, char* out, std::size_t count) {
                        return opened.read_at(offset, out, count);
                      }};

  auto headers = parse_upload_headers(headers_json);
  if (!headers) return fail(fmt::format("Failed to parse upload headers JSON: {}", headers.error()));

  auto client = HttpClient::create(limits);
  if (!client) return fail(fmt::format("Failed to create HTTP client for proxy upload: {}", client.error()));

  auto answer = client->put(url, *headers, body);
  if (!answer) return fail(fmt::format("Failed to upload proxy file {}: {}", shown, answer.error()));
  if (answer->status >= 200 && answer->status < 300) return UploadResult{answer->status, body.size};
  const std::string cut =
      answer->error_body_cut ? fmt::format(" (the body was cut after {} KiB)", kKeptErrorBody >> 10) : "";
  return fail(fmt::format("Signed proxy upload failed for {} with status {}: {}{}", shown,
                          status_text(answer->status),
                          answer->error_body ? utf8_lossy(*answer->error_body) : "<unreadable body>", cut));
}

CommandPlan plan_upload_file_to_signed_url(std::string_view path, std::string_view, std::string_view) {
  const std::filesystem::path source = planned_path(path);
  // The upload sends the file from memory.
  return {CommandLane::upload, {source.native()}, {std::string(kUploadOrderKey)}, planned_file_size(source)};
}

}  // namespace zarvo
