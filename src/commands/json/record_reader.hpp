#pragma once
// The one generic reader of JSON values into typed C++ values: a record with a RecordLayout is
// read by its layout, member by member straight from the text through a Cursor, without a tree of
// values. Reading a value replaces what its target held. The error texts are the Cursor's
// (json/reader.hpp); each type names itself in "invalid type: ..., expected {}" as "a string",
// "a boolean", "f32", "i32", "u16", "a sequence" (a list), "a map" (a Map, a record read with
// defaults) or "struct {name}" (a strict record).
//
// A record's layout chooses how it is read with an optional member `reading`:
//   - RecordReading::strict (the default): an object (keys in any order, unknown keys skipped, a
//     repeated key refused) or an array of the fields in layout order; optional fields may be
//     absent or null, every other field must be there; nothing is defaulted. Its own faults:
//     "missing field `{key}`", "duplicate field `{key}`" and, for an array too short,
//     "invalid length {n}, expected struct {name} with {count} elements".
//   - RecordReading::with_defaults: an object only; an absent member keeps the record's default,
//     unknown keys are skipped and a repeated key's later value wins. Null is read only into an
//     optional member.
//
//   template <>
//   struct RecordLayout<FileFilter> {
//     static constexpr std::string_view name = "FileFilter";
//     static constexpr auto reading = json::RecordReading::with_defaults;
//     static constexpr std::tuple fields{field<&FileFilter::name>("name"), ...};
//   };
//   auto filter = json::read_json<FileFilter>(text);

#include <fmt/format.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/json/reader.hpp"
#include "commands/json/record_layout.hpp"
#include "commands/outcome.hpp"

namespace zarvo::json {

enum class RecordReading { strict, with_defaults };

// One JSON object of free keys ("a map"): its members in text order, a repeated key in its first
// place with its later value.
template <class Value>
struct Map {
  std::vector<std::pair<std::string, Value>> members;
};

Status read_value(Cursor& cursor, std::string& out);
Status read_value(Cursor& cursor, bool& out);
Status read_value(Cursor& cursor, float& out);
Status read_value(Cursor& cursor, std::int32_t& out);
Status read_value(Cursor& cursor, std::uint16_t& out);
template <class T>
Status read_value(Cursor& cursor, std::optional<T>& out);
template <class T>
Status read_value(Cursor& cursor, std::vector<T>& out);
template <class Value>
Status read_value(Cursor& cursor, Map<Value>& out);
template <DescribedRecord Record>
Status read_value(Cursor& cursor, Record& out);

// Reads a whole JSON text as one value: the value, then nothing but white space.
template <class T>
Outcome<T> read_json(std::string_view text) {
  Cursor cursor(text);
  T value{};
  if (auto s = read_value(cursor, value); !s) return s.failure();
  if (auto s = cursor.finish(); !s) return s.failure();
  return value;
}

namespace detail {

// After white space: consumes the `open` bracket or brace of a container, or fails with
// "invalid type: ..., expected {expected}".
Status open_container(Cursor& cursor, char open, std::string_view expected);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Record>
constexpr RecordReading reading_of() {
  if constexpr (requires { RecordLayout<Record>::reading; })
    return RecordLayout<Record>::reading;
  else
    return RecordReading::strict;
}

// A field as the readers use it: found by key, read through its member.
template <class Record>
struct ReadableField {
  std::string_view key;
  bool required;
  Status (*read)(Cursor&, Record&);
};

template <auto Member>
Status read_member(Cursor& cursor, typename FieldOf<Member>::Record& record) {
  return read_value(cursor, record.*Member);
}

template <DescribedRecord Record>
constexpr auto readable_fields = std::apply(
    []<class... Fields>(const Fields&... fields) {
      return std::array{ReadableField<Record>{
          fields.key,
          reading_of<Record>() == RecordReading::strict && !IsOptional<typename Fields::Value>::value,
          &read_member<Fields::member>}...};
    },
    RecordLayout<Record>::fields);

template <DescribedRecord Record>
std::string struct_name() {
  return fmt::format("struct {}", RecordLayout<Record>::name);
}

template <class Record>
Status read_array_form(Cursor& cursor, Record& record) {
  if (auto s = cursor.begin_container(); !s) return s;
  ElementReader elements(cursor);
  std::size_t index = 0;
  for (const auto& field : readable_fields<Record>) {
    auto more = elements.next();
    if (!more) return more.failure();
    if (!*more) {
      // The length fault points past the closing bracket.
      cursor.advance();
      cursor.end_container();
      return cursor.fail_here(fmt::format("invalid length {}, expected {} with {} elements", index,
                                          struct_name<Record>(), field_count<Record>));
    }
    if (auto s = field.read(cursor, record); !s) return s;
    ++index;
  }
  return elements.end();
}

template <class Record>
Status read_object_form(Cursor& cursor, Record& record) {
  constexpr bool strict = reading_of<Record>() == RecordReading::strict;
  constexpr auto& fields = readable_fields<Record>;
  constexpr std::size_t count = fields.size();
  if (auto s = cursor.begin_container(); !s) return s;
  MemberReader members(cursor);
  std::bitset<count> seen;
  for (;;) {
    auto key = members.next_key();
    if (!key) return key.failure();
    if (!*key) break;
    std::size_t index = 0;
    while (index < count && fields[index].key != **key) ++index;
    if (strict && index < count && seen[index]) {
      // Refused before its value is looked at; the position is past the key and its white space
      // (and past the closing brace when one follows directly).
      if (cursor.skip_whitespace() == '}') {
        cursor.advance();
        cursor.end_container();
      }
      return cursor.fail_here(fmt::format("duplicate field `{}`", **key));
    }
    if (auto s = members.colon(); !s) return s;
    if (index == count) {
      if (auto s = cursor.skip_value(); !s) return s;
      continue;
    }
    seen[index] = true;
    if (auto s = fields[index].read(cursor, record); !s) return s;
  }
  if (auto s = members.end(); !s) return s;
  for (std::size_t index = 0; index < count; ++index)
    if (fields[index].required && !seen[index])
      return cursor.fail_here(fmt::format("missing field `{}`", fields[index].key));
  return success();
}

template <class Record>
Status read_record(Cursor& cursor, Record& record) {
  constexpr bool strict = reading_of<Record>() == RecordReading::strict;
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(eof_value);
  if constexpr (strict) {
    if (*peek == '[') return read_array_form(cursor, record);
  }
  if (*peek == '{') return read_object_form(cursor, record);
  return cursor.invalid_type(strict ? struct_name<Record>() : std::string("a map"));
}

}  // namespace detail

template <class T>
Status read_value(Cursor& cursor, std::optional<T>& out) {
  if (cursor.skip_whitespace() == 'n') {
    out.reset();
    return cursor.read_literal("null");
  }
  T value{};
  if (auto s = read_value(cursor, value); !s) return s;
  out = std::move(value);
  return success();
}

template <class T>
Status read_value(Cursor& cursor, std::vector<T>& out) {
  if (auto s = detail::open_container(cursor, '[', "a sequence"); !s) return s;
  out.clear();
  ElementReader elements(cursor);
  for (;;) {
    auto more = elements.next();
    if (!more) return more.failure();
    if (!*more) break;
    T element{};
    if (auto s = read_value(cursor, element); !s) return s;
    out.push_back(std::move(element));
  }
  return elements.end();
}

template <class Value>
Status read_value(Cursor& cursor, Map<Value>& out) {
  if (auto s = detail::open_container(cursor, '{', "a map"); !s) return s;
  out.members.clear();
  std::unordered_map<std::string, std::size_t> index;  // key -> place in `out.members`
  MemberReader members(cursor);
  for (;;) {
    auto key = members.next_key();
    if (!key) return key.failure();
    if (!*key) break;
    if (auto s = members.colon(); !s) return s;
    Value value{};
    if (auto s = read_value(cursor, value); !s) return s;
    const auto [slot, inserted] = index.try_emplace(**key, out.members.size());
    if (inserted)
      out.members.emplace_back(std::move(**key), std::move(value));
    else
      out.members[slot->second].second = std::move(value);
  }
  return members.end();
}

template <DescribedRecord Record>
Status read_value(Cursor& cursor, Record& out) {
  Record record{};
  if (auto s = detail::read_record(cursor, record); !s) return s;
  out = std::move(record);
  return success();
}

}  // namespace zarvo::json
