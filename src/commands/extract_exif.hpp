#pragma once
// `extract_exif`: a short summary of one photograph (capture time, exposure, focal length, lens,
// pixel size). Any value that cannot be determined is null; only a path that is not a readable
// regular file is an error.

#include <string_view>

#include "commands/command_plan.hpp"
#include "commands/outcome.hpp"
#include "commands/records.hpp"

namespace zarvo {

Outcome<ExifResult> extract_exif(std::string_view path);
// Reads the source only, briefly.
CommandPlan plan_extract_exif(std::string_view path);

}  // namespace zarvo
