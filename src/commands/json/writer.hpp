#pragma once
// The JSON form of the command results, as the page receives them: a record becomes one compact
// object (keys in declaration order, every key always written, no white space), a text one JSON
// string. Written straight into one growing buffer, without a tree of values.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/json/record_layout.hpp"

namespace zarvo {

// A compact JSON writer for the records. Values are appended in the order they are given.
class JsonWriter {
 public:
  JsonWriter() { out_.reserve(128); }

  void begin_object() {
    out_ += '{';
    first_ = true;
  }
  void end_object() {
    out_ += '}';
    first_ = false;
  }
  // Writes the comma (when needed), the key and the colon.
  void key(std::string_view name);

  void string(std::string_view text);
  void boolean(bool value) { out_ += value ? "true" : "false"; }
  void null() { out_ += "null"; }
  void unsigned_integer(std::uint64_t value);
  // Infinite and not-a-number values are written as null.
  void number(double value);

  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool first_ = true;
};

// The JSON string of `text`: quotation mark, backslash and control characters escaped, every
// other character (U+007F and non-ASCII included) as its UTF-8 bytes.
std::string json_string(std::string_view text);
// A double as the page reads it: the shortest digits that read back as the same double, plain
// notation with at least one fraction digit for decimal exponents -5 to 15 (50.0, 0.00001),
// otherwise one digit, the further digits, "e" and a signed exponent (1e+16, 1.5e-7); null when
// not finite.
std::string json_number(double value);

// Writes any described record as one object: every key of its layout, in layout order. Text,
// true/false, unsigned integers and doubles as themselves, an empty optional as null, a nested
// record as an object.
template <DescribedRecord Record>
void write_json(JsonWriter& writer, const Record& record);

inline void write_json(JsonWriter& writer, std::string_view text) { writer.string(text); }
inline void write_json(JsonWriter& writer, bool value) { writer.boolean(value); }
inline void write_json(JsonWriter& writer, double value) { writer.number(value); }
template <std::unsigned_integral Integer>
requires(!std::same_as<Integer, bool>) void write_json(JsonWriter& writer, Integer value) {
  writer.unsigned_integer(value);
}
template <class T>
void write_json(JsonWriter& writer, const std::optional<T>& value) {
  if (value)
    write_json(writer, *value);
  else
    writer.null();
}

template <DescribedRecord Record>
void write_json(JsonWriter& writer, const Record& record) {
  writer.begin_object();
  for_each_field<Record>([&]<class Field>(const Field& field) {
    writer.key(field.key);
    write_json(writer, record.*Field::member);
  });
  writer.end_object();
}

// The text of the record's field under `key`; nothing when the record has no text field so named.
template <DescribedRecord Record>
std::optional<std::string> text_field(const Record& record, std::string_view key) {
  std::optional<std::string> found;
  for_each_field<Record>([&]<class Field>(const Field& field) {
    if constexpr (std::same_as<typename Field::Value, std::string>) {
      if (field.key == key) found = record.*Field::member;
    }
  });
  return found;
}

}  // namespace zarvo
