/*
 * Turns command results into compact JSON text. Every string and number goes through
 * append_escaped and append_number, whether it comes from json_string, json_number or JsonWriter,
 * so the same value is always spelled the same way. Each write_json overload writes one record as
 * an object with a fixed key order and writes null for an absent optional, so every key is always
 * present.
 */
#include "commands/outcome_json.hpp"

#include <charconv>
#include <cmath>

#include "commands/json/shortest_decimal.hpp"

namespace zarvo {
namespace {

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
          out += "\\u00";
          out += hex[byte >> 4];
          out += hex[byte & 0xF];
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
}

// Non-finite values become null, since JSON has no NaN or infinity. Otherwise the value is written
// as a plain decimal when the exponent lies in -5..15 and in scientific form outside that range:
// digits "15" with exponent 20 give 1.5e+20, and digits "1" with exponent -6 give 1e-6.
void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  const json::ShortestDecimal decimal = json::shortest_decimal(value);
  if (decimal.exponent >= -5 && decimal.exponent <= 15) {
    json::append_plain_decimal(out, decimal);
    return;
  }
  if (decimal.negative) out += '-';
  out += decimal.digits[0];
  if (decimal.digits.size() > 1) {
    out += '.';
    out.append(decimal.digits, 1);
  }
  out += decimal.exponent < 0 ? "e-" : "e+";
  out += std::to_string(decimal.exponent < 0 ? -decimal.exponent : decimal.exponent);
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out;
  // Leaves room for the text and its two quotes; escapes may still grow the string.
  out.reserve(text.size() + 2);
  append_escaped(out, text);
  return out;
}

std::string json_number(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

// A comma goes before every key unless first_ is set, and this is the only place shown that clears
// first_. Value writers add no separators, so exactly one value must follow each key.
void JsonWriter::key(std::string_view name) {
  if (!first_) out_ += ',';
  first_ = false;
  append_escaped(out_, name);
  out_ += ':';
}

void JsonWriter::string(std::string_view text) { append_escaped(out_, text); }

void JsonWriter::unsigned_integer(std::uint64_t value) {
  // 24 bytes hold any 64-bit unsigned value, whose longest form has 20 digits, so to_chars cannot
  // run out of room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void JsonWriter::number(double value) { append_number(out_, value); }

namespace {

// An absent optional is written as null instead of leaving its key out.
void optional_text(JsonWriter& w, const std::optional<std::string>& value) {
  if (value) w.string(*value);
  else w.null();
}
void optional_u32(JsonWriter& w, const std::optional<std::uint32_t>& value) {
  if (value) w.unsigned_integer(*value);
  else w.null();
}
void optional_double(JsonWriter& w, const std::optional<double>& value) {
  if (value) w.number(*value);
  else w.null();
}

}  // namespace

void write_json(JsonWriter& w, const ExifResult& r) {
  w.begin_object();
  w.key("capturedAt"); optional_text(w, r.captured_at);
  w.key("iso"); optional_u32(w, r.iso);
  w.key("aperture"); optional_double(w, r.aperture);
  w.key("shutter"); optional_text(w, r.shutter);
  w.key("focalLength"); optional_double(w, r.focal_length);
  w.key("lens"); optional_text(w, r.lens);
  w.key("width"); optional_u32(w, r.width);
  w.key("height"); optional_u32(w, r.height);
  w.end_object();
}

void write_json(JsonWriter& w, const ImageAnalysis& r) {
  w.begin_object();
  w.key("averageLuminance"); w.number(r.average_luminance);
  w.key("contrast"); w.number(r.contrast);
  w.key("averageSaturation"); w.number(r.average_saturation);
  w.key("warmth"); w.number(r.warmth);
  w.key("tintBias"); w.number(r.tint_bias);
  w.key("shadowRatio"); w.number(r.shadow_ratio);
  w.key("highlightRatio"); w.number(r.highlight_ratio);
  w.end_object();
}

void write_json(JsonWriter& w, const WebpProxyResult& r) {
  w.begin_object();
  w.key("path"); w.string(r.path);
  w.key("contentType"); w.string(r.content_type);
  w.key("maxEdge"); w.unsigned_integer(r.max_edge);
  w.key("quality"); w.unsigned_integer(r.quality);
  w.key("width"); w.unsigned_integer(r.width);
  w.key("height"); w.unsigned_integer(r.height);
  w.key("byteSize"); w.unsigned_integer(r.byte_size);
  w.key("analysis"); write_json(w, r.analysis);
  w.end_object();
}

void write_json(JsonWriter& w, const PerceptualHashResult& r) {
  w.begin_object();
  w.key("perceptualHash"); w.string(r.perceptual_hash);
  w.key("algorithm"); w.string(r.algorithm);
  w.end_object();
}

void write_json(JsonWriter& w, const XmpWriteResult& r) {
  w.begin_object();
  w.key("success"); w.boolean(r.success);
  w.key("xmpPath"); w.string(r.xmp_path);
  w.key("byteSize"); w.unsigned_integer(r.byte_size);
  w.end_object();
}

void write_json(JsonWriter& w, const JpegExportResult& r) {
  w.begin_object();
  w.key("path"); w.string(r.path);
  w.key("width"); w.unsigned_integer(r.width);
  w.key("height"); w.unsigned_integer(r.height);
  w.key("byteSize"); w.unsigned_integer(r.byte_size);
  w.end_object();
}

void write_json(JsonWriter& w, const UploadResult& r) {
  w.begin_object();
  w.key("status"); w.unsigned_integer(r.status);
  w.key("uploadedBytes"); w.unsigned_integer(r.uploaded_bytes);
  w.end_object();
}

}  // namespace zarvo
