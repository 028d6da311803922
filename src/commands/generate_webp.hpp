#pragma once
// generate_webp: a reduced, lossy WebP copy of a photo beside it ("{stem}.proxy.webp"), turned
// upright as its orientation tag says, with the tone and colour statistics of the copy's pixels.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "commands/command_plan.hpp"
#include "commands/image/analysis.hpp"
#include "commands/image/decode.hpp"
#include "commands/json/record_layout.hpp"
#include "commands/outcome.hpp"

namespace zarvo {

// The statistics as the page receives them inside the result.
template <>
struct RecordLayout<ImageAnalysis> {
  static constexpr std::string_view name = "ImageAnalysis";
  static constexpr std::tuple fields{
      field<&ImageAnalysis::average_luminance>("averageLuminance"),
      field<&ImageAnalysis::contrast>("contrast"),
      field<&ImageAnalysis::average_saturation>("averageSaturation"),
      field<&ImageAnalysis::warmth>("warmth"),
      field<&ImageAnalysis::tint_bias>("tintBias"),
      field<&ImageAnalysis::shadow_ratio>("shadowRatio"),
      field<&ImageAnalysis::highlight_ratio>("highlightRatio"),
  };
};

// The result, with its layout: the JSON key of every member, in the order the page receives them.
struct WebpProxyResult {
  std::string path;
  std::string content_type = "image/webp";
  std::uint32_t max_edge = 0;
  std::uint8_t quality = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t byte_size = 0;
  ImageAnalysis analysis;
};

template <>
struct RecordLayout<WebpProxyResult> {
  static constexpr std::string_view name = "WebpProxyResult";
  static constexpr std::tuple fields{
      field<&WebpProxyResult::path>("path"),          field<&WebpProxyResult::content_type>("contentType"),
      field<&WebpProxyResult::max_edge>("maxEdge"),   field<&WebpProxyResult::quality>("quality"),
      field<&WebpProxyResult::width>("width"),        field<&WebpProxyResult::height>("height"),
      field<&WebpProxyResult::byte_size>("byteSize"), field<&WebpProxyResult::analysis>("analysis"),
  };
};

// The proxy's size: unchanged when the longer side is at most `edge`, otherwise scaled so the
// longer side becomes `edge` (each side rounded, halves away from zero, and at least 1).
ImageSize proxy_size(ImageSize source, std::uint32_t edge);

// Where the proxy of the canonical source path goes: "{stem}.proxy.webp" in its folder.
std::filesystem::path proxy_path_for(const std::filesystem::path& canonical);

Outcome<WebpProxyResult> generate_webp(std::string_view path, std::uint32_t max_edge, std::uint8_t quality);
// Decodes the source on the pool and writes its proxy.
CommandPlan plan_generate_webp(std::string_view path, std::uint32_t max_edge, std::uint8_t quality);

}  // namespace zarvo
