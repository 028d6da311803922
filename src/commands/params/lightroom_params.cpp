#include "commands/params/lightroom_params.hpp"

#include <fmt/format.h>

#include <array>
#include <bitset>
#include <limits>
#include <tuple>
#include <type_traits>

#include "commands/json/reader.hpp"
#include "commands/record_layout.hpp"

namespace zarvo {
namespace {

using json::Cursor;
using json::Number;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Record>
Status read_record(Cursor& cursor, Record& record);

Outcome<Number> read_number_field(Cursor& cursor, std::string_view expected) {
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(json::eof_value);
  if (*peek != '-' && (*peek < '0' || *peek > '9')) return cursor.invalid_type(expected);
  return cursor.read_number();
}

Status read_value(Cursor& cursor, std::string& out) {
  auto text = json::read_string_value(cursor, "a string");
  if (!text) return text.failure();
  out = std::move(*text);
  return success();
}

Status read_value(Cursor& cursor, float& out) {
  auto number = read_number_field(cursor, "f32");
  if (!number) return number.failure();
  // Integers go to the nearest f32 straight from their exact value, not through a double.
  switch (number->kind) {
    case Number::Kind::unsigned_integer:
      out = static_cast<float>(number->unsigned_value);
      break;
    case Number::Kind::negative_integer:
      out = static_cast<float>(number->negative_value);
      break;
    case Number::Kind::floating:
      out = static_cast<float>(number->value);
      break;
  }
  return success();
}

template <class Integer>
Status read_integer(Cursor& cursor, Integer& out, std::string_view expected) {
  auto number = read_number_field(cursor, expected);
  if (!number) return number.failure();
  constexpr auto low = static_cast<std::int64_t>(std::numeric_limits<Integer>::min());
  constexpr auto high = static_cast<std::uint64_t>(std::numeric_limits<Integer>::max());
  switch (number->kind) {
    case Number::Kind::unsigned_integer:
      if (number->unsigned_value > high) break;
      out = static_cast<Integer>(number->unsigned_value);
      return success();
    case Number::Kind::negative_integer:
      if (number->negative_value < low) break;
      out = static_cast<Integer>(number->negative_value);
      return success();
    case Number::Kind::floating:
      return cursor.fail_here(
          fmt::format("invalid type: {}, expected {}", json::describe_number(*number), expected));
  }
  return cursor.fail_here(
      fmt::format("invalid value: {}, expected {}", json::describe_number(*number), expected));
}

Status read_value(Cursor& cursor, std::int32_t& out) { return read_integer(cursor, out, "i32"); }
Status read_value(Cursor& cursor, std::uint16_t& out) { return read_integer(cursor, out, "u16"); }

Status read_value(Cursor& cursor, std::vector<LightroomCurvePoint>& out) {
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(json::eof_value);
  if (*peek != '[') return cursor.invalid_type("a sequence");
  if (auto s = cursor.begin_container(); !s) return s;
  json::ElementReader elements(cursor);
  for (;;) {
    auto more = elements.next();
    if (!more) return more.failure();
    if (!*more) break;
    LightroomCurvePoint point;
    if (auto s = read_record(cursor, point); !s) return s;
    out.push_back(point);
  }
  return elements.end();
}

template <DescribedRecord Record>
Status read_value(Cursor& cursor, Record& out) {
  return read_record(cursor, out);
}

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
      return std::array{ReadableField<Record>{fields.key, !IsOptional<typename Fields::Value>::value,
                                              &read_member<Fields::member>}...};
    },
    RecordLayout<Record>::fields);

template <DescribedRecord Record>
std::string struct_name() {
  return fmt::format("struct {}", RecordLayout<Record>::name);
}

}  // namespace

template <>
struct RecordLayout<LightroomCurvePoint> {
  static constexpr std::string_view name = "LightroomCurvePoint";
  static constexpr std::tuple fields{
      field<&LightroomCurvePoint::x>("x"),
      field<&LightroomCurvePoint::y>("y"),
  };
};

template <>
struct RecordLayout<LightroomWhiteBalance> {
  static constexpr std::string_view name = "LightroomWhiteBalance";
  static constexpr std::tuple fields{
      field<&LightroomWhiteBalance::mode>("mode"),
      field<&LightroomWhiteBalance::temp>("temp"),
      field<&LightroomWhiteBalance::tint>("tint"),
  };
};

template <>
struct RecordLayout<LightroomToneCurve> {
  static constexpr std::string_view name = "LightroomToneCurve";
  static constexpr std::tuple fields{
      field<&LightroomToneCurve::composite>("composite"),
      field<&LightroomToneCurve::red>("red"),
      field<&LightroomToneCurve::green>("green"),
      field<&LightroomToneCurve::blue>("blue"),
  };
};

template <>
struct RecordLayout<LightroomHslChannel> {
  static constexpr std::string_view name = "LightroomHslChannel";
  static constexpr std::tuple fields{
      field<&LightroomHslChannel::red>("red"),       field<&LightroomHslChannel::orange>("orange"),
      field<&LightroomHslChannel::yellow>("yellow"), field<&LightroomHslChannel::green>("green"),
      field<&LightroomHslChannel::aqua>("aqua"),     field<&LightroomHslChannel::blue>("blue"),
      field<&LightroomHslChannel::purple>("purple"), field<&LightroomHslChannel::magenta>("magenta"),
  };
};

template <>
struct RecordLayout<LightroomHsl> {
  static constexpr std::string_view name = "LightroomHsl";
  static constexpr std::tuple fields{
      field<&LightroomHsl::hue>("hue"),
      field<&LightroomHsl::saturation>("saturation"),
      field<&LightroomHsl::luminance>("luminance"),
  };
};

template <>
struct RecordLayout<LightroomColorGrading> {
  static constexpr std::string_view name = "LightroomColorGrading";
  static constexpr std::tuple fields{
      field<&LightroomColorGrading::shadows_hue>("shadowsHue"),
      field<&LightroomColorGrading::shadows_sat>("shadowsSat"),
      field<&LightroomColorGrading::midtones_hue>("midtonesHue"),
      field<&LightroomColorGrading::midtones_sat>("midtonesSat"),
      field<&LightroomColorGrading::highlights_hue>("highlightsHue"),
      field<&LightroomColorGrading::highlights_sat>("highlightsSat"),
      field<&LightroomColorGrading::balance>("balance"),
  };
};

template <>
struct RecordLayout<LightroomParams> {
  static constexpr std::string_view name = "LightroomParams";
  static constexpr std::tuple fields{
      field<&LightroomParams::treatment>("treatment"),
      field<&LightroomParams::exposure>("exposure"),
      field<&LightroomParams::contrast>("contrast"),
      field<&LightroomParams::highlights>("highlights"),
      field<&LightroomParams::shadows>("shadows"),
      field<&LightroomParams::whites>("whites"),
      field<&LightroomParams::blacks>("blacks"),
      field<&LightroomParams::texture>("texture"),
      field<&LightroomParams::clarity>("clarity"),
      field<&LightroomParams::dehaze>("dehaze"),
      field<&LightroomParams::vibrance>("vibrance"),
      field<&LightroomParams::saturation>("saturation"),
      field<&LightroomParams::white_balance>("whiteBalance"),
      field<&LightroomParams::tone_curve>("toneCurve"),
      field<&LightroomParams::hsl>("hsl"),
      field<&LightroomParams::color_grading>("colorGrading"),
  };
};

namespace {

template <class Record>
Status read_array_form(Cursor& cursor, Record& record) {
  if (auto s = cursor.begin_container(); !s) return s;
  json::ElementReader elements(cursor);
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
  constexpr auto& fields = readable_fields<Record>;
  constexpr std::size_t count = fields.size();
  if (auto s = cursor.begin_container(); !s) return s;
  json::MemberReader members(cursor);
  std::bitset<count> seen;
  for (;;) {
    auto key = members.next_key();
    if (!key) return key.failure();
    if (!*key) break;
    std::size_t index = 0;
    while (index < count && fields[index].key != **key) ++index;
    if (index < count && seen[index]) {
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
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(json::eof_value);
  if (*peek == '[') return read_array_form(cursor, record);
  if (*peek == '{') return read_object_form(cursor, record);
  return cursor.invalid_type(struct_name<Record>());
}

}  // namespace

Outcome<LightroomParams> parse_lightroom_params(std::string_view text) {
  Cursor cursor(text);
  LightroomParams params;
  if (auto s = read_record(cursor, params); !s) return s.failure();
  if (auto s = cursor.finish(); !s) return s.failure();
  return params;
}

}  // namespace zarvo
