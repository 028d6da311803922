/*
 * Declares each command's result as a struct of defaulted members plus a RecordLayout
 * specialization giving its name and a tuple of fields. Each field pairs a member pointer with its
 * camelCase key. The layout's order sets the key order, and here it follows the member order.
 * WebpProxyResult holds an ImageAnalysis, whose layout is declared before it.
 */
#pragma once
// The result records of the six commands: plain data, each followed by its layout, which names
// the JSON key of every member in the order the page receives them (the JSON writer writes them
// all, always; the command contract lists them for the page's bridge).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "commands/json/record_layout.hpp"

namespace zarvo {

// Every member is optional, so a value the source does not give stays disengaged instead of taking
// a made-up default such as 0.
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
  // A static constexpr tuple fixes the field list at compile time; each entry is built by field<>
  // from a member pointer and its key.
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

// Every member starts at 0, so a default-built analysis is all zeros.
struct ImageAnalysis {
  double average_luminance = 0;
  double contrast = 0;
  double average_saturation = 0;
  double warmth = 0;
  double tint_bias = 0;
  double shadow_ratio = 0;
  double highlight_ratio = 0;
};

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

struct WebpProxyResult {
  std::string path;
  // The content type defaults to image/webp, so a result carries it without being set.
  std::string content_type = "image/webp";
  std::uint32_t max_edge = 0;
  // Quality is a uint8_t, so it holds 0 to 255.
  std::uint8_t quality = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t byte_size = 0;
  // The nested record is described by its own layout above.
  ImageAnalysis analysis;
};

template <>
struct RecordLayout<WebpProxyResult> {
  static constexpr std::string_view name = "WebpProxyResult";
  // Two fields share a line here; their order is still the member order.
  static constexpr std::tuple fields{
      field<&WebpProxyResult::path>("path"),          field<&WebpProxyResult::content_type>("contentType"),
      field<&WebpProxyResult::max_edge>("maxEdge"),   field<&WebpProxyResult::quality>("quality"),
      field<&WebpProxyResult::width>("width"),        field<&WebpProxyResult::height>("height"),
      field<&WebpProxyResult::byte_size>("byteSize"), field<&WebpProxyResult::analysis>("analysis"),
  };
};

struct PerceptualHashResult {
  std::string perceptual_hash;
  // The algorithm defaults to gradient-8x8, so every result names its method unless a caller sets
  // another.
  std::string algorithm = "gradient-8x8";
};

template <>
struct RecordLayout<PerceptualHashResult> {
  static constexpr std::string_view name = "PerceptualHashResult";
  static constexpr std::tuple fields{
      field<&PerceptualHashResult::perceptual_hash>("perceptualHash"),
      field<&PerceptualHashResult::algorithm>("algorithm"),
  };
};

struct XmpWriteResult {
  // Success defaults to true; the path and size are filled in by whoever builds the record.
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

struct JpegExportResult {
  std::string path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The byte size is 64-bit, so a file's size as the system reports it is not narrowed.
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

struct UploadResult {
  // Both members start at 0 until the upload fills them in.
  std::uint16_t status = 0;
  std::uint64_t uploaded_bytes = 0;
};

template <>
struct RecordLayout<UploadResult> {
  static constexpr std::string_view name = "UploadResult";
  static constexpr std::tuple fields{
      field<&UploadResult::status>("status"),
      field<&UploadResult::uploaded_bytes>("uploadedBytes"),
  };
};

}  // namespace zarvo
