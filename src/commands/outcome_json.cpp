#include "commands/outcome_json.hpp"

#include <charconv>
#include <cmath>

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

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits, then laid out by the exponent of the first digit.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  if (exponent < -5 || exponent > 15) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return;
  }
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_escaped(out, text);
  return out;
}

std::string json_number(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

void JsonWriter::key(std::string_view name) {
  if (!first_) out_ += ',';
  first_ = false;
  append_escaped(out_, name);
  out_ += ':';
}

void JsonWriter::string(std::string_view text) { append_escaped(out_, text); }

void JsonWriter::unsigned_integer(std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void JsonWriter::number(double value) { append_number(out_, value); }

namespace {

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
