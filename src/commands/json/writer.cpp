/*
 * Turns text and doubles into JSON tokens for JsonWriter and the free json_string and json_number
 * helpers, each appending to one std::string. Strings get quotes and escapes. Doubles get the
 * shortest digits from shortest_decimal, laid out plain or in exponent form. JsonWriter::key
 * places commas through first_, which begin_object resets, so the keys of an object must follow
 * its begin_object.
 */
#include "commands/json/writer.hpp"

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
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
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
  const json::ShortestDecimal decimal = json::shortest_decimal(value);
  // Exponents from -5 to 15 print plain. Otherwise 1e16 has exponent 16 and prints "1e+16", and
  // 1.5e-7 has digits "15" and prints "1.5e-7".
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

}  // namespace zarvo
