#include "commands/extract_exif.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/image/decode.hpp"
#include "commands/metadata/exif_summary.hpp"
#include "commands/platform/source_file.hpp"
#include "commands/source_path.hpp"
#include "commands/text/path_text.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kLabel = "EXIF extraction";

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

// "2024:05:18 14:03:07" becomes "2024-05-18T14:03:07"; a date and time whose date has another
// shape gets its space replaced by "T"; any other text is kept as it is.
std::string captured_at_of(std::string text) {
  const auto parts = split(text, ' ');
  if (parts.size() != 2) return text;
  const auto date = split(parts[0], ':');
  if (date.size() == 3) return fmt::format("{}-{}-{}T{}", date[0], date[1], date[2], parts[1]);
  for (char& c : text)
    if (c == ' ') c = 'T';
  return text;
}

// A file without readable EXIF data leaves the summary without EXIF values, and so does a value
// Exiv2 refuses to hand out.
void read_exif_into(const SourceFile& file, ExifResult& result, bool size_known) {
  const std::optional<ExifSummaryValues> values = read_exif_summary_values(file);
  if (!values) return;
  if (values->date_time_original) result.captured_at = captured_at_of(*values->date_time_original);
  result.iso = values->iso;
  result.aperture = values->aperture;
  result.shutter = values->shutter;
  result.focal_length = values->focal_length;
  result.lens = values->lens;
  if (!size_known) {
    result.width = values->width;
    result.height = values->height;
  }
}

}  // namespace

Outcome<ExifResult> extract_exif(std::string_view path) {
  auto canonical = resolve_source_path(path, kLabel);
  if (!canonical) return canonical.failure();

  // Opened once, non-blocking, and read only through its descriptor, so a file swapped for a FIFO
  // after the check can neither stall nor redirect the command.
  auto file = SourceFile::open(*canonical);
  if (!file)
    return fail(fmt::format("Failed to open image for EXIF extraction ({}): {}", display_path(*canonical),
                            file.error()));

  ExifResult result;
  if (auto size = probe_image_size(*file)) {
    result.width = size->width;
    result.height = size->height;
  }
  const bool size_known = result.width.has_value();
  read_exif_into(*file, result, size_known);
  return result;
}

CommandPlan plan_extract_exif(std::string_view path) {
  CommandPlan plan;
  plan.reads.push_back(planned_path(path).native());
  return plan;
}

}  // namespace zarvo
