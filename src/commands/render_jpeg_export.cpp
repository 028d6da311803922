#include "commands/render_jpeg_export.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "commands/image/adjust.hpp"
#include "commands/image/colour_profile.hpp"
#include "commands/image/decode.hpp"
#include "commands/image/jpeg_writer.hpp"
#include "commands/image/large_buffer.hpp"
#include "commands/image/orientation.hpp"
#include "commands/image/reader_support.hpp"
#include "commands/image/row_pipe.hpp"
#include "commands/image/working_memory.hpp"
#include "commands/metadata/export_exif.hpp"
#include "commands/params/lightroom_params.hpp"
#include "commands/platform/atomic_file.hpp"
#include "commands/platform/source_file.hpp"
#include "commands/source_path.hpp"
#include "commands/text/path_text.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kLabel = "JPEG export";
constexpr std::string_view kExtensions[] = {"jpg", "jpeg"};
constexpr int kQuality = 92;
// An export is encoded into memory before it is written; noise-rich pictures at quality 92 stay
// well under three bytes a pixel.
constexpr std::uint64_t kExportBytesPerPixel = 3;

}  // namespace

std::filesystem::path export_path_for(const std::filesystem::path& canonical) {
  return output_path_beside(canonical, ".zarvo.jpg", "zarvo-export");
}

namespace {

float clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

}  // namespace

AdjustmentFactors adjustment_factors(const LightroomParams& params) {
  AdjustmentFactors f;
  f.exposure_gain = std::exp2f(clamp(params.exposure, -5.0f, 5.0f));
  f.contrast = 1.0f + clamp(params.contrast, -100.0f, 100.0f) / 100.0f;
  f.saturation = 1.0f + clamp(params.saturation, -100.0f, 100.0f) / 100.0f;
  f.vibrance = clamp(params.vibrance, -100.0f, 100.0f) / 100.0f;
  f.temperature_shift = ((static_cast<float>(params.white_balance.temp) - 6500.0f) / 20000.0f) * 0.25f;
  f.tint_shift = static_cast<float>(params.white_balance.tint) / 150.0f;
  f.red_temperature_gain = 1.0f + f.temperature_shift;
  f.red_tint_gain = 1.0f + 0.05f * f.tint_shift;
  f.green_gain = 1.0f + 0.12f * f.tint_shift;
  f.blue_temperature_gain = 1.0f - f.temperature_shift;
  f.blue_tint_gain = 1.0f - 0.05f * f.tint_shift;
  f.highlight_amount = clamp(params.highlights, -100.0f, 100.0f) / 100.0f;
  f.shadow_amount = clamp(params.shadows, -100.0f, 100.0f) / 100.0f;
  f.white_black_offset = (clamp(params.whites, -100.0f, 100.0f) / 100.0f) * 0.08f -
                         (clamp(params.blacks, -100.0f, 100.0f) / 100.0f) * 0.08f;
  f.black_and_white = params.treatment == "blackAndWhite";
  return f;
}

namespace {

// The copy of grey rows into three equal channels, for a grey source.
void grey_to_rgb(const std::uint8_t* grey, std::uint8_t* rgb, std::size_t pixels) {
  for (std::size_t i = pixels; i-- > 0;) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = grey[i];
}

}  // namespace

Outcome<JpegExportResult> render_jpeg_export(std::string_view source_path, std::string_view params_json) {
  auto canonical = resolve_source_path(source_path, kLabel);
  if (!canonical) return canonical.failure();
  if (auto status = ensure_supported_extension(*canonical, kExtensions, kLabel); !status)
    return status.failure();
  auto params = parse_lightroom_params(params_json);
  if (!params)
    return fail(fmt::format("Failed to parse Lightroom params JSON for the JPEG export of {}: {}",
                            display_path(*canonical), params.error()));
  const auto decode_failure = [&](const std::string& description) {
    return fail(fmt::format("Failed to decode JPEG source ({}): {}", display_path(*canonical), description));
  };
  const std::filesystem::path target = export_path_for(*canonical);
  const auto encode_failure = [&](const std::string& description) {
    return fail(fmt::format("Failed to encode JPEG export {}: {}", display_path(target), description));
  };

  auto source = SourceFile::open(*canonical);
  if (!source) return decode_failure(source.error());
  auto reader = open_image(*source);
  if (!reader) return decode_failure(reader.error());
  const Orientation orientation = read_orientation(*source);
  const PixelLayout layout = (*reader)->layout();
  const ImageSize upright = orientation.upright_size({layout.width, layout.height});
  const ExportExif exif = export_exif(*source, upright);
  *source = SourceFile();
  auto writer = JpegWriter::start(upright.width, upright.height, kQuality,
                                  usable_rgb_profile((*reader)->icc_profile()), exif.segment, exif.density);
  if (!writer) return encode_failure(writer.error());

  // The decoder runs on another thread one batch of rows ahead of its consumer: for an upright
  // source the adjustments and the encoder; for a turned one the upright frame, which can be
  // encoded only once every stored row is in it (its first row takes a pixel from each, or the
  // last), so there the adjustments run beside the encoder instead, ahead of it.
  // The export is encoded into memory, so nothing in the folder changes before every pixel is done.
  const PixelAdjuster adjuster(adjustment_factors(*params));
  const bool grey = layout.channels == 1;
  const bool turned = !orientation.upright();
  const std::size_t row_bytes = std::size_t{layout.width} * 3;
  LargeBuffer frame;
  if (turned) {
    // A grey source's frame is three times its decoded picture, so it is held to the same limit.
    const std::uint64_t frame_bytes = std::uint64_t{row_bytes} * layout.height;
    if (auto status = check_buffer_limit("the upright picture", frame_bytes); !status)
      return decode_failure(status.error());
    auto reserved = reserve_buffer("the upright picture", frame_bytes);
    if (!reserved) return decode_failure(reserved.error());
    frame = std::move(*reserved);
  }
  const UprightPlacement placement(orientation, {layout.width, layout.height});
  bool decode_failed = false;
  Status piped = pipe_rows(
      layout.height, row_bytes, 16,
      [&](std::uint8_t* rows, std::uint32_t, std::uint32_t count) {
        Status status = (*reader)->read_rows(rows, count);
        if (!status) {
          decode_failed = true;
          return status;
        }
        const std::size_t pixels = std::size_t{layout.width} * count;
        if (grey) grey_to_rgb(rows, rows, pixels);  // back to front, so the rows expand in place
        if (!turned) adjuster.apply(rows, pixels);
        return success();
      },
      [&](const std::uint8_t* rows, std::uint32_t first, std::uint32_t count) {
        if (!turned) return (*writer)->write_rows(rows, count);
        placement.place_rows<3>(rows, first, count, frame.data());
        return success();
      });
  if (!piped) return decode_failed ? decode_failure(piped.error()) : encode_failure(piped.error());
  reader->reset();
  if (turned) {
    const std::size_t upright_row_bytes = std::size_t{upright.width} * 3;
    piped = pipe_rows(
        upright.height, upright_row_bytes, 16,
        [&](std::uint8_t* rows, std::uint32_t first, std::uint32_t count) {
          std::memcpy(rows, frame.data() + first * upright_row_bytes, count * upright_row_bytes);
          adjuster.apply(rows, std::size_t{upright.width} * count);
          return success();
        },
        [&](const std::uint8_t* rows, std::uint32_t, std::uint32_t count) {
          return (*writer)->write_rows(rows, count);
        });
    if (!piped) return encode_failure(piped.error());
    frame = LargeBuffer();
  }
  if (auto status = (*writer)->finish(); !status) return encode_failure(status.error());

  auto byte_size = write_output(
      target, (*writer)->bytes(),
      {"Failed to create JPEG export", "Failed to encode JPEG export", "Failed to inspect JPEG export"});
  if (!byte_size) return byte_size.failure();

  JpegExportResult result;
  result.path = display_path(target);
  result.width = upright.width;
  result.height = upright.height;
  result.byte_size = *byte_size;
  return result;
}

CommandPlan plan_render_jpeg_export(std::string_view source_path, std::string_view) {
  const std::filesystem::path source = planned_path(source_path);
  const DecodeMemory decode = estimate_decode_memory(source);
  std::uint64_t memory = decode.bytes;
  if (decode.size) {
    memory += decode.pixels * kExportBytesPerPixel;
    // A turned source is placed upright in an RGB frame before it is encoded.
    auto opened = SourceFile::open(source);
    if (opened && !read_orientation(*opened).upright())
      memory += std::min(decode.pixels * 3, kDecodeMemoryLimit);
  }
  return {CommandLane::pool,
          {source.native()},
          {planned_path(export_path_for(source).native()).native()},
          memory};
}

}  // namespace zarvo
