#pragma once
// render_jpeg_export: an edited copy of a JPEG photograph beside it ("{stem}.zarvo.jpg"), with the
// basic tone and colour adjustments of its parameters applied, turned upright as its orientation
// tag says, at quality 92, carrying the source's colour profile and its capture metadata (EXIF).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "commands/command_plan.hpp"
#include "commands/image/adjust.hpp"
#include "commands/json/record_layout.hpp"
#include "commands/outcome.hpp"
#include "commands/params/lightroom_params.hpp"

namespace zarvo {

// The result, with its layout: the JSON key of every member, in the order the page receives them.
struct JpegExportResult {
  std::string path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t byte_size = 0;
};

template <>
struct RecordLayout<JpegExportResult> {
  static constexpr std::string_view name = "JpegExportResult";
  static constexpr std::tuple fields{
      field<&JpegExportResult::path>("path"),
      field<&JpegExportResult::width>("width"),
      field<&JpegExportResult::height>("height"),
      field<&JpegExportResult::byte_size>("byteSize"),
  };
};

// Where the export of the canonical source path goes: "{stem}.zarvo.jpg" in its folder.
std::filesystem::path export_path_for(const std::filesystem::path& canonical);

// The factors of the export's tone and colour adjustments, formed once from the parameters.
AdjustmentFactors adjustment_factors(const LightroomParams& params);

Outcome<JpegExportResult> render_jpeg_export(std::string_view source_path, std::string_view params_json);
// Decodes the source on the pool and writes its export.
CommandPlan plan_render_jpeg_export(std::string_view source_path, std::string_view params_json);

}  // namespace zarvo
