#include "commands/upload_file_to_signed_url.hpp"

#include <fmt/format.h>

#include "commands/http/status_reason.hpp"
#include "commands/json/record_reader.hpp"
#include "commands/platform/source_file.hpp"
#include "commands/source_path.hpp"
#include "commands/text/path_text.hpp"
#include "commands/text/utf8.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kLabel = "signed proxy upload";

// A server may answer before it has read the whole body; what it took is then unknown, beyond
// that it got no more than was sent.
std::string early_answer_note(const HttpPutReply& answer, std::uint64_t size, std::string_view shown) {
  return fmt::format(
      "The server answered {} before the whole of {} was sent ({} of {} bytes), so it may hold only "
      "part of the file",
      status_with_reason(answer.status), shown, answer.sent, size);
}

}  // namespace

Outcome<std::vector<HttpHeader>> parse_upload_headers(std::string_view headers_json) {
  auto object = json::read_json<json::Map<std::string>>(headers_json);
  if (!object) return object.failure();
  std::vector<HttpHeader> headers;
  headers.reserve(object->members.size());
  for (auto& [name, value] : object->members) headers.push_back({std::move(name), std::move(value)});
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
  if (!headers)
    return fail(fmt::format("Failed to parse upload headers JSON for {}: {}", shown, headers.error()));

  auto client = HttpClient::create(limits);
  if (!client)
    return fail(
        fmt::format("Failed to create HTTP client for proxy upload of {}: {}", shown, client.error()));

  auto answer = client->put(url, *headers, body);
  if (!answer) return fail(fmt::format("Failed to upload proxy file {}: {}", shown, answer.error()));
  if (answer->status >= 200 && answer->status < 300) {
    UploadResult result{answer->status, answer->sent, std::nullopt};
    if (answer->answered_early) result.note = early_answer_note(*answer, body.size, shown);
    return result;
  }
  const std::string cut =
      answer->error_body_cut ? fmt::format(" (the body was cut after {} KiB)", kKeptErrorBody >> 10) : "";
  const std::string early =
      answer->answered_early
          ? fmt::format(" (the server answered before the whole file was sent: {} of {} bytes)", answer->sent,
                        body.size)
          : "";
  return fail(fmt::format(
      "Signed proxy upload failed for {} with status {}: {}{}{}", shown, status_with_reason(answer->status),
      answer->error_body ? utf8_lossy(*answer->error_body) : "<unreadable body>", cut, early));
}

CommandPlan plan_upload_file_to_signed_url(std::string_view path, std::string_view, std::string_view) {
  const std::filesystem::path source = planned_path(path);
  // It writes nothing, so uploads of other files run beside it; it holds the file's size in
  // memory at most (the body is read in pieces, but the connection's buffers may hold that much).
  return {CommandLane::upload, {source.native()}, {}, planned_file_size(source)};
}

}  // namespace zarvo
