// The strict reading is held by the editing parameters' tests, the map by the upload headers'; here
// the reading with defaults, on records of its own.
#include "commands/json/record_reader.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// The defaults "unset" and 7 let the tests tell a member that was left alone from one that was
// read.
struct Inner {
  std::string label = "unset";
  std::vector<std::string> tags;
};

struct Outer {
  std::uint16_t count = 7;
  std::optional<bool> flag;
  Inner inner;
};

}  // namespace

// Each layout names its type and selects reading with defaults, so absent keys keep the member
// initializers. It also pairs each member pointer with its JSON key. The specializations sit in
// namespace zarvo, outside the unnamed namespace.
template <>
struct RecordLayout<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto reading = json::RecordReading::with_defaults;
  static constexpr std::tuple fields{field<&Inner::label>("label"), field<&Inner::tags>("tags")};
};

template <>
struct RecordLayout<Outer> {
  static constexpr std::string_view name = "Outer";
  static constexpr auto reading = json::RecordReading::with_defaults;
  static constexpr std::tuple fields{field<&Outer::count>("count"), field<&Outer::flag>("flag"),
                                     field<&Outer::inner>("inner")};
};

namespace {

TEST(RecordReaderWithDefaults, AbsentMembersKeepTheirDefaultsAndARepeatedKeyTakesItsLaterValue) {
  // Unknown keys are skipped even when their values nest, and every member keeps its default.
  const auto empty = json::read_json<Outer>(R"({"other":[1,{"a":null}]})");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->count, 7u);
  EXPECT_EQ(empty->flag, std::nullopt);
  EXPECT_EQ(empty->inner.label, "unset");

  // The later null resets flag to empty, and of the three "inner" objects only the last one
  // counts.
  const auto repeated = json::read_json<Outer>(
      R"({"flag":true,"flag":null,"inner":{"label":"a","tags":["x"]},"inner":{"tags":["y","z"]},"inner":{"tags":["z"]}})");
  ASSERT_TRUE(repeated.ok()) << repeated.error();
  EXPECT_EQ(repeated->flag, std::nullopt);
  EXPECT_EQ(repeated->inner.label, "unset");  // the later record replaces the earlier whole
  EXPECT_EQ(repeated->inner.tags, std::vector<std::string>{"z"});
}

// A top-level array fails at column 0, before its bracket. Null is refused for inner and label,
// which are not optional, and -1 falls outside u16 for count.
TEST(RecordReaderWithDefaults, RefusesAnythingButAnObjectAndNullOutsideAnOptional) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"[7]", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"({"inner":null})", "invalid type: null, expected a map at line 1 column 13"},
      {R"({"inner":{"label":null}})", "invalid type: null, expected a string at line 1 column 22"},
      {R"({"count":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 11"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {R"({"count":1} x)", "trailing characters at line 1 column 13"},
  };
  for (const auto& c : cases) {
    const auto read = json::read_json<Outer>(c.json);
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace zarvo
