#pragma once
// write_xmp: stores the editing parameters of one photograph beside it as an XMP sidecar with
// Camera Raw develop settings (`crs:`), so a raw developer opens the photograph with them. The
// source's content is never read; only its canonical path and file name are used. A sidecar
// already there is merged into, so what the photographer set elsewhere (rating, label, keywords,
// crop) stays.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/command_plan.hpp"
#include "commands/json/record_layout.hpp"
#include "commands/outcome.hpp"
#include "commands/params/lightroom_params.hpp"

namespace zarvo {

// The result, with its layout: the JSON key of every member, in the order the page receives them.
struct XmpWriteResult {
  bool success = true;
  std::string xmp_path;
  std::uint64_t byte_size = 0;
};

template <>
struct RecordLayout<XmpWriteResult> {
  static constexpr std::string_view name = "XmpWriteResult";
  static constexpr std::tuple fields{
      field<&XmpWriteResult::success>("success"),
      field<&XmpWriteResult::xmp_path>("xmpPath"),
      field<&XmpWriteResult::byte_size>("byteSize"),
  };
};

// Resolves `raw_path`, reads `params_json`, writes the sidecar beside the source (merged into an
// existing one, and put in place only once the new text is complete) and reports its path and
// size. A file at the sidecar's name that is not XMP, or cannot be read, is left as it is and the
// call fails.
Outcome<XmpWriteResult> write_xmp(std::string_view raw_path, std::string_view params_json);
// Writes the sidecar only, after reading the one there; the source is never read.
CommandPlan plan_write_xmp(std::string_view raw_path, std::string_view params_json);

// Writes `fresh` (a whole sidecar) at `sidecar`, merged into the file there, and reports the size
// written. When another program saves the file between its read and the rename, the merge starts
// again from that save, three times at most. `after_read` runs after every read of the file.
Outcome<std::uint64_t> write_sidecar(const std::filesystem::path& sidecar, const std::string& fresh,
                                     const std::function<void()>& after_read = {});

// The canonical path with its extension replaced by "xmp", or ".xmp" appended when it has none:
// IMG_0001.CR3 -> IMG_0001.xmp, a.b.nef -> a.b.xmp, .hidden -> .hidden.xmp, name. -> name.xmp.
std::filesystem::path sidecar_path(const std::filesystem::path& canonical);

// The sidecar text: UTF-8 lines joined by line feeds, no line feed after the last. Only the last
// component of `canonical` is used (as RawFileName).
std::string build_xmp_document(const std::filesystem::path& canonical, const LightroomParams& params);

// Appends the eight `<crs:{prefix}{Colour}>` lines of one HSL channel.
void push_hsl_channels(std::vector<std::string>& lines, std::string_view prefix,
                       const LightroomHslChannel& channel);

// Appends one curve: its element, an rdf:Seq with one "x, y" item per point, and the closing lines.
void push_tone_curve(std::vector<std::string>& lines, std::string_view element,
                     const std::vector<LightroomCurvePoint>& points);

// The exact value of `value` rounded to four decimals, halves to the even digit, never an
// exponent: 0.03125 -> 0.0312, -0.0 -> -0.0000, 1e20 -> 100000002004087734272.0000; inf, -inf.
std::string format_decimal4(float value);

}  // namespace zarvo
