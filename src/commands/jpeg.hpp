#pragma once
// render_jpeg_export: an edited copy of a JPEG photograph beside it ("{stem}.zarvo.jpg"), with the
// basic tone and colour adjustments of its parameters applied, at quality 92 and without metadata.

#include <string_view>

#include "commands/outcome.hpp"
#include "commands/records.hpp"

namespace zarvo {

Outcome<JpegExportResult> render_jpeg_export(std::string_view source_path, std::string_view params_json);

}  // namespace zarvo
