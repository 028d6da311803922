#pragma once
// `extract_exif`: a short summary of one photograph (capture time, exposure, focal length, lens,
// pixel size). Any value that cannot be determined is null; only a path that is not a readable
// regular file is an error.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "commands/command_plan.hpp"
#include "commands/json/record_layout.hpp"
#include "commands/outcome.hpp"

namespace zarvo {

// The result, with its layout: the JSON key of every member, in the order the page receives them.
struct ExifResult {
  std::optional<std::string> captured_at;
  std::optional<std::uint32_t> iso;
  std::optional<double> aperture;
  std::optional<std::string> shutter;
  std::optional<double> focal_length;
  std::optional<std::string> lens;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};

template <>
struct RecordLayout<ExifResult> {
  static constexpr std::string_view name = "ExifResult";
  static constexpr std::tuple fields{
      field<&ExifResult::captured_at>("capturedAt"),
      field<&ExifResult::iso>("iso"),
      field<&ExifResult::aperture>("aperture"),
      field<&ExifResult::shutter>("shutter"),
      field<&ExifResult::focal_length>("focalLength"),
      field<&ExifResult::lens>("lens"),
      field<&ExifResult::width>("width"),
      field<&ExifResult::height>("height"),
  };
};

Outcome<ExifResult> extract_exif(std::string_view path);
// Reads the source only, briefly.
CommandPlan plan_extract_exif(std::string_view path);

}  // namespace zarvo
