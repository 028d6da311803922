#pragma once
// `upload_file_to_signed_url`: sends one local file (a proxy) with a single HTTP PUT to a
// pre-signed object-storage URL, with the request headers the job service prescribed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/command_plan.hpp"
#include "commands/http/http_put.hpp"
#include "commands/json/record_layout.hpp"
#include "commands/outcome.hpp"

namespace zarvo {

// The result, with its layout: the JSON key of every member, in the order the page receives them.
struct UploadResult {
  std::uint16_t status = 0;
  // The bytes handed to the network: the file's length, unless the server answered early.
  std::uint64_t uploaded_bytes = 0;
  // A sentence when the server answered before the whole file was sent, else none (null).
  std::optional<std::string> note;
};

template <>
struct RecordLayout<UploadResult> {
  static constexpr std::string_view name = "UploadResult";
  static constexpr std::tuple fields{
      field<&UploadResult::status>("status"),
      field<&UploadResult::uploaded_bytes>("uploadedBytes"),
      field<&UploadResult::note>("note"),
  };
};

// Checks the path, reads the whole file, then the headers, and PUTs the file; any 2xx answer is
// success, with a note when it came before the whole file was sent. The time limits are 30 seconds each.
Outcome<UploadResult> upload_file_to_signed_url(std::string_view path, std::string_view url,
                                                std::string_view headers_json);
// Waits on the network, holding at most the file's size; uploads of different files run side by side.
CommandPlan plan_upload_file_to_signed_url(std::string_view path, std::string_view url,
                                           std::string_view headers_json);

// The same with other time limits, so that tests of a silent server take a second. (A name of its
// own keeps the command's name a single function for the dispatcher's table.)
Outcome<UploadResult> upload_file_to_signed_url_within(std::string_view path, std::string_view url,
                                                       std::string_view headers_json,
                                                       const HttpTimeLimits& limits);

// `headersJson`: one JSON object whose members are all strings, each one header. A name that
// occurs twice keeps its later value. The failure is the reader's "{} at line {} column {}" text.
Outcome<std::vector<HttpHeader>> parse_upload_headers(std::string_view headers_json);

}  // namespace zarvo
