/*
 * Tests the JSON reader at three levels. Whole texts go through read_shallow_object, and each
 * error string must match exactly, including its line and column. The Cursor primitives
 * read_number and read_string are tested with the wording of describe_number and describe_string.
 * A small typed map reader, built from Cursor, MemberReader and read_string_value, shows the order
 * of calls those primitives expect: peek, enter, then key, colon, value, then end, then finish.
 */
#include "commands/json/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace zarvo::json {
namespace {

// The whole-text reader: "ok" for valid JSON text, otherwise the exact reader error.
std::string read_text(std::string_view text) {
  // read_shallow_object succeeds with an empty inner value for a valid non-object such as "[1,
  // 2]", so every success becomes "ok" here and only the error text tells the cases apart.
  auto result = read_shallow_object(text);
  return result ? "ok" : result.error();
}

struct SyntaxCase {
  std::string text;
  std::string expected;
};

TEST(JsonReader, SyntaxFaultsAndTheirPositions) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[nul]", "expected ident at line 1 column 5"},
      {"[nul", "EOF while parsing a value at line 1 column 4"},
      {"[tru", "EOF while parsing a value at line 1 column 4"},
      {"{\"a\":fals}", "expected ident at line 1 column 10"},
      {"{\"a\":-}", "invalid number at line 1 column 7"},
      {"{\"a\":-", "EOF while parsing a value at line 1 column 6"},
      {"{\"a\":01}", "invalid number at line 1 column 7"},
      {"{\"a\":1.}", "invalid number at line 1 column 8"},
      {"{\"a\":1.", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\":1e}", "invalid number at line 1 column 8"},
      {"{\"a\":1e+", "EOF while parsing a value at line 1 column 8"},
      {"{\"a\":1e400}", "number out of range at line 1 column 10"},
      {"{\"a\":-1e400}", "number out of range at line 1 column 11"},
      {"{\"a\":\"x", "EOF while parsing a string at line 1 column 7"},
      {"{\"a\":\"\\", "EOF while parsing a string at line 1 column 7"},
      {"{\"a\":\"\\x\"}", "invalid escape at line 1 column 8"},
      {"{\"a\":\"\\u12G4\"}", "invalid escape at line 1 column 11"},
      {"{\"a\":\"\\u12", "EOF while parsing a string at line 1 column 10"},
      {"{\"a\":\"\\u12\"}", "invalid escape at line 1 column 11"},
      {"{\"a\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"{\"a\":\"\\uDC00\"}", "lone leading surrogate in hex escape at line 1 column 12"},
      {"{\"a\":\"\\uD800\\u0041\"}", "lone leading surrogate in hex escape at line 1 column 18"},
      {"{\"a\":\"\\uD800x\"}", "unexpected end of hex escape at line 1 column 13"},
      {"{\"a\":\"\\uD800\\n\"}", "unexpected end of hex escape at line 1 column 14"},
      {"{\"a\":\"\xC3\x28\"}", "invalid unicode code point at line 1 column 9"},
      {"{\"a\":\"\xED\xA0\x80\"}", "invalid unicode code point at line 1 column 10"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\r\n\r\n  }", "trailing characters at line 3 column 3"},
      // Nested values are checked for grammar only, but fully.
      {"[[1,{\"k\":[true,false,null,\"s\\u00e9\"]}],-0.5e-3]", "ok"},
      {"[[1,{\"k\":[1,]}]]", "trailing comma at line 1 column 13"},
      {"[{\"k\" 1}]", "expected `:` at line 1 column 7"},
      {"[\"\\uDC00\"]", "ok"},
      {"[1e400]", "ok"},
      {"\"caf\xC3\xA9\"", "ok"},
      {"{\"a\":\"\\ud83d\\ude00\", \"b\":[]}\n", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text), c.expected) << c.text;
}

TEST(JsonReader, NestingIsBoundedWithoutExhaustingTheStack) {
  // The error falls at column 10001, where the limit is crossed, instead of at the end of the
  // 100000 brackets.
  EXPECT_EQ(read_text(std::string(100000, '[')), "recursion limit exceeded at line 1 column 10001");
  // Inside an object the second { stands where a key is due, so the reader fails at column 7
  // before descending any further.
  EXPECT_EQ(read_text("{\"a\":" + std::string(100000, '{')), "key must be a string at line 1 column 7");
  // Exactly max_depth levels still pass, which fixes the limit from the other side.
  std::string deepest_allowed = std::string(Cursor::max_depth, '[') + std::string(Cursor::max_depth, ']');
  EXPECT_EQ(read_text(deepest_allowed), "ok");
}

TEST(JsonReader, NumbersKeepKindValueAndWrittenForm) {
  struct NumberCase {
    std::string text;
    Number::Kind kind;
    double value;
    std::string description;
  };
  // Integers keep an exact kind up to the 64-bit bounds, and one step past either bound becomes
  // floating. The written text -0 reads as floating, and so do 5500.0 and 5e3. Values too small to
  // represent round to zero with their sign kept instead of failing. Long digit runs are scaled by
  // the exponent exactly, so 1 followed by 400 zeros with e-399 reads as 10.
  const NumberCase cases[] = {
      {"0", Number::Kind::unsigned_integer, 0, "integer `0`"},
      {"18446744073709551615", Number::Kind::unsigned_integer, 18446744073709551615.0,
       "integer `18446744073709551615`"},
      {"18446744073709551616", Number::Kind::floating, 18446744073709551616.0,
       "floating point `18446744073709552000.0`"},
      {"-9223372036854775808", Number::Kind::negative_integer, -9223372036854775808.0,
       "integer `-9223372036854775808`"},
      {"-9223372036854775809", Number::Kind::floating, -9223372036854775808.0,
       "floating point `-9223372036854776000.0`"},
      {"-0", Number::Kind::floating, -0.0, "floating point `-0.0`"},
      {"5500.0", Number::Kind::floating, 5500, "floating point `5500.0`"},
      {"5e3", Number::Kind::floating, 5000, "floating point `5000.0`"},
      {"1.5", Number::Kind::floating, 1.5, "floating point `1.5`"},
      {"1e-7", Number::Kind::floating, 1e-7, "floating point `0.0000001`"},
      {"1e-400", Number::Kind::floating, 0, "floating point `0.0`"},
      {"-1E-400", Number::Kind::floating, -0.0, "floating point `-0.0`"},
      {"0." + std::string(400, '0') + "1", Number::Kind::floating, 0, "floating point `0.0`"},
      {"1" + std::string(400, '0') + "e-399", Number::Kind::floating, 10, "floating point `10.0`"},
  };
  for (const auto& c : cases) {
    Cursor cursor(c.text);
    auto number = cursor.read_number();
    ASSERT_TRUE(number) << c.text << ": " << number.error();
    EXPECT_EQ(number->kind, c.kind) << c.text;
    EXPECT_EQ(number->value, c.value) << c.text;
    // EXPECT_EQ finds -0.0 equal to 0.0, so the sign is compared on its own to catch a lost minus.
    EXPECT_EQ(std::signbit(number->value), std::signbit(c.value)) << c.text;
    EXPECT_EQ(number->written, c.text);
    EXPECT_EQ(describe_number(*number), c.description);
    EXPECT_TRUE(cursor.at_end());
  }
}

TEST(JsonReader, StringsResolveEscapesAndDescribeThemselves) {
  Cursor cursor(R"("a\"b\\c\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000")");
  auto text = cursor.read_string();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, std::string("a\"b\\c/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\0", 18));
  EXPECT_EQ(describe_string("62"), "string \"62\"");
  EXPECT_EQ(describe_string("say \"hi\"\\\n"), R"(string "say \"hi\"\\\n")");
  EXPECT_EQ(describe_string(std::string(kDescribedStringBytes, 'a')),
            "string \"" + std::string(kDescribedStringBytes, 'a') + "\"");
  // A text longer than kDescribedStringBytes keeps only that many bytes, followed by an ellipsis
  // inside the quotes. A text of exactly that length is shown whole.
  EXPECT_EQ(describe_string(std::string(1u << 20, 'a')),
            "string \"" + std::string(kDescribedStringBytes, 'a') + "\u2026\"");
}

// A reader of an object whose member values are strings, written on the primitives exactly as
// the header's example shows: the documented use gives the documented errors.
Outcome<std::map<std::string, std::string>> read_string_map(std::string_view text) {
  Cursor cursor(text);
  auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(eof_value);
  // invalid_type describes whatever stands at the cursor. A container is reported before its
  // opening bracket, so ["x"] fails at column 0. A scalar is read first and reported at its end,
  // so "x" fails at column 3.
  if (*peek != '{') return cursor.invalid_type("a map");
  if (auto s = cursor.begin_container(); !s) return s.failure();
  std::map<std::string, std::string> result;
  MemberReader members(cursor);
  for (;;) {
    // next_key fails on bad syntax, yields an empty key once the object closes, and otherwise
    // yields the key; this is why it is dereferenced twice below.
    auto key = members.next_key();
    if (!key) return key.failure();
    if (!*key) break;
    if (auto s = members.colon(); !s) return s.failure();
    auto value = read_string_value(cursor, "a string");
    if (!value) return value.failure();
    // Assignment overwrites, so of the two "x-a" members the later value "2" stays.
    result[**key] = *value;
  }
  // After end closes the members, finish refuses anything but whitespace: "{"a": "b"} [" fails at
  // column 12, on the bracket.
  if (auto s = members.end(); !s) return s.failure();
  if (auto s = cursor.finish(); !s) return s.failure();
  return result;
}

TEST(JsonReader, PrimitivesServeATypedObjectReader) {
  auto headers = read_string_map(R"({"Content-Type": "image/webp", "x-a": "1", "x-a": "2"})");
  ASSERT_TRUE(headers) << headers.error();
  EXPECT_EQ(*headers, (std::map<std::string, std::string>{{"Content-Type", "image/webp"}, {"x-a", "2"}}));
  const SyntaxCase cases[] = {
      {R"({"a": 1})", "invalid type: integer `1`, expected a string at line 1 column 7"},
      {R"({"abc": 1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"a": null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"a": ["x"]})", "invalid type: sequence, expected a string at line 1 column 6"},
      {R"(["x"])", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"("x")", "invalid type: string \"x\", expected a map at line 1 column 3"},
      {R"({"a": "b",})", "trailing comma at line 1 column 11"},
      {R"({"a": "b"} [)", "trailing characters at line 1 column 12"},
  };
  for (const auto& c : cases) {
    auto result = read_string_map(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.expected) << c.text;
  }
}

TEST(JsonReader, ShallowObjectKeepsLastOfRepeatedKeysAndDescribesValues) {
  auto object =
      read_shallow_object(R"({"s":"x","s":"62","n":null,"b":true,"i":-1,"f":1.5,"a":[1,[2]],"m":{"k":{}}})");
  ASSERT_TRUE(object) << object.error();
  ASSERT_TRUE(*object);
  const std::pair<std::string, std::string> expected[] = {
      {"s", "string \"62\""},
      {"n", "null"},
      {"b", "boolean `true`"},
      {"i", "integer `-1`"},
      {"f", "floating point `1.5`"},
      {"a", "sequence"},
      {"m", "map"},
  };
  for (const auto& [key, description] : expected) {
    const ShallowValue* value = (*object)->find(key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(value->describe(), description) << key;
  }
  EXPECT_EQ((*object)->find("S"), nullptr);
  // A valid text that is not an object is a success carrying an empty value, not an error.
  auto not_an_object = read_shallow_object("[1, 2]");
  ASSERT_TRUE(not_an_object);
  EXPECT_FALSE(*not_an_object);
}

}  // namespace
}  // namespace zarvo::json
