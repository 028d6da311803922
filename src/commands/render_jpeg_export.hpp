#pragma once
// render_jpeg_export: an edited copy of a JPEG photograph beside it ("{stem}.zarvo.jpg"), with the
// basic tone and colour adjustments of its parameters applied, at quality 92 and without metadata.

#include <filesystem>
#include <string_view>

#include "commands/command_plan.hpp"
#include "commands/outcome.hpp"
#include "commands/records.hpp"

namespace zarvo {

// Where the export of the canonical source path goes: "{stem}.zarvo.jpg" in its folder.
std::filesystem::path export_path_for(const std::filesystem::path& canonical);

Outcome<JpegExportResult> render_jpeg_export(std::string_view source_path, std::string_view params_json);
// Decodes the source on the pool and writes its export.
CommandPlan plan_render_jpeg_export(std::string_view source_path, std::string_view params_json);

}  // namespace zarvo
