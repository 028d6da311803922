#pragma once
// The result records of the six commands. Plain data; the JSON form (keys in declaration
// order, every key always written) lives in outcome_json.

#include <cstdint>
#include <optional>
#include <string>

namespace zarvo {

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

struct ImageAnalysis {
  double average_luminance = 0;
  double contrast = 0;
  double average_saturation = 0;
  double warmth = 0;
  double tint_bias = 0;
  double shadow_ratio = 0;
  double highlight_ratio = 0;
};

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

struct PerceptualHashResult {
  std::string perceptual_hash;
  std::string algorithm = "gradient-8x8";
};

struct XmpWriteResult {
  bool success = true;
  std::string xmp_path;
  std::uint64_t byte_size = 0;
};

struct JpegExportResult {
  std::string path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t byte_size = 0;
};

struct UploadResult {
  std::uint16_t status = 0;
  std::uint64_t uploaded_bytes = 0;
};

}  // namespace zarvo
