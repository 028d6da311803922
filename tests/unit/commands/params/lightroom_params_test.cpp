/*
 * Tests parse_lightroom_params on a complete editing record from record(), which swaps one piece
 * of text so each case differs from a known-good input in a single place. Records are accepted in
 * object form or as positional arrays at every level. Bad input must be refused with an exact
 * message and position. after() derives the expected column from a marker, so the cases follow any
 * change to the base text.
 */
#include "commands/params/lightroom_params.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace zarvo {
namespace {

// A single HSL channel in object form, reused for hue, saturation and luminance.
const std::string channel =
    R"({"red":1,"orange":2,"yellow":3,"green":4,"aqua":5,"blue":6,"purple":7,"magenta":8})";

// A complete record in object form; `replace` swaps one member text for another.
std::string record(std::string_view from = "", std::string_view to = "") {
  std::string text =
      R"({"treatment":"color","exposure":0.5,"contrast":10,"highlights":-20,"shadows":15,"whites":5,)"
      R"("blacks":-5,"texture":0,"clarity":8,"dehaze":2,"vibrance":12,"saturation":-3,)"
      R"("whiteBalance":{"mode":"as_shot","temp":5500,"tint":-10},)"
      R"("toneCurve":{"composite":[{"x":0,"y":0},[255,255]]},)"
      R"("hsl":{"hue":)" +
      channel + R"(,"saturation":)" + channel + R"(,"luminance":)" + channel +
      "},"
      R"("colorGrading":{"shadowsHue":210,"shadowsSat":10,"midtonesHue":40,"midtonesSat":5,)"
      R"("highlightsHue":45,"highlightsSat":8,"balance":0}})";
  // Only the first occurrence of from is replaced. A missing marker fails the test and leaves the
  // text unchanged.
  if (!from.empty()) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// "{message} at line 1 column {N}" with N the column just past the first `marker` of `text`.
std::string after(const std::string& message, const std::string& text, std::string_view marker) {
  return message + " at line 1 column " + std::to_string(text.find(marker) + marker.size());
}

LightroomParams parsed(const std::string& text) {
  auto result = parse_lightroom_params(text);
  EXPECT_TRUE(result) << text << "\n" << (result ? "" : result.error());
  // On failure the EXPECT above has already failed the test, and a default-constructed record is
  // returned so the caller's comparisons still run.
  return result ? *result : LightroomParams{};
}

TEST(LightroomParams, ReadsEveryFieldOfACompleteRecord) {
  const LightroomParams p = parsed(record());
  EXPECT_EQ(p.treatment, "color");
  EXPECT_EQ(p.exposure, 0.5f);
  EXPECT_EQ(p.saturation, -3.0f);
  EXPECT_EQ(p.white_balance, (LightroomWhiteBalance{"as_shot", 5500, -10}));
  EXPECT_EQ(p.tone_curve.composite, (std::vector<LightroomCurvePoint>{{0, 0}, {255, 255}}));
  EXPECT_FALSE(p.tone_curve.red);
  EXPECT_EQ(p.hsl.luminance.magenta, 8.0f);
  ASSERT_TRUE(p.color_grading);
  EXPECT_EQ(p.color_grading->shadows_hue, 210.0f);
}

TEST(LightroomParams, AcceptsEveryFormAtEveryLevel) {
  const LightroomParams reference = parsed(record());
  // The same values given positionally: 16 elements, with the white balance and grading as arrays
  // and curve points as [x,y] or as objects with keys in any order. Absent curves are null, and
  // one HSL channel stays an object to show that the forms mix.
  const std::string array_form =
      R"(["color",0.5,10,-20,15,5,-5,0,8,2,12,-3,["as_shot",5500,-10],[[[0,0],{"y":255,"x":255}],null,null,null],)"
      R"([[1,2,3,4,5,6,7,8],)" +
      channel + R"(,[1,2,3,4,5,6,7,8]],[210,10,40,5,45,8,0]])";
  EXPECT_EQ(parsed(array_form), reference);
  // Keys in another order, an escaped letter in a key, unknown keys of any nesting, white space.
  const std::string reordered =
      record(R"({"treatment":"color",)",
             "{\r\n \"extra\": {\"a\":[1,{\"b\":null}],\"c\":\"\\u00e9\"},\t\"TREATMENT\":1,"
             "\"tre\\u0061tment\" : \"color\" ,");
  EXPECT_EQ(parsed(reordered + " \n\r\t"), reference);

  LightroomParams without_grading = reference;
  without_grading.color_grading.reset();
  // grading runs from ,"colorGrading" to the end, closing brace included. Replacing it with }
  // drops the member, and replacing it with a null member gives the same record.
  const std::string grading = record().substr(record().find(R"(,"colorGrading")"));
  EXPECT_EQ(parsed(record(grading, "}")), without_grading);
  EXPECT_EQ(parsed(record(grading, R"(,"colorGrading":null})")), without_grading);
  EXPECT_EQ(parsed(record(R"("composite":[{"x":0,"y":0},[255,255]])",
                          R"("composite":[{"x":0,"y":0},[255,255]],"red":null,"green":[],"blue":[[1,2]])"))
                .tone_curve.blue,
            (std::vector<LightroomCurvePoint>{{1, 2}}));
}

TEST(LightroomParams, ConvertsNumbersByTheFieldType) {
  struct Case {
    std::string exposure;
    float expected;
  };
  // f32 fields take any number within the double range. Values beyond the float range become
  // infinities and tiny ones become zero, with the sign kept. 16777217 rounds to the nearest
  // float, 16777216. A value such as 1e400, outside the double range, is refused.
  const Case cases[] = {
      {"1", 1.0f},
      {"-0", -0.0f},
      {"1e39", std::numeric_limits<float>::infinity()},
      {"-1e39", -std::numeric_limits<float>::infinity()},
      {"1e-400", 0.0f},
      {"16777217", 16777216.0f},
      // Converted from the exact integer: through a double this would round to 2^63 + 2^40 first.
      {"9223373136366403583", 9223373136366403584.0f},
      {"0.1", 0.1f},
      {"99", 99.0f},
  };
  for (const auto& c : cases) {
    const LightroomParams p = parsed(record(R"("exposure":0.5)", "\"exposure\":" + c.exposure));
    EXPECT_EQ(p.exposure, c.expected) << c.exposure;
    EXPECT_EQ(std::signbit(p.exposure), std::signbit(c.expected)) << c.exposure;
  }
  // i32 and u16 fields accept their full ranges, and an empty string is a valid treatment.
  const LightroomParams p = parsed(record(R"("tint":-10)", R"("tint":-2147483648)"));
  EXPECT_EQ(p.white_balance.tint, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(parsed(record("[255,255]", "[65535,0]")).tone_curve.composite[1].x, 65535);
  EXPECT_EQ(parsed(record(R"("treatment":"color")", R"("treatment":"")")).treatment, "");
}

struct Refusal {
  std::string text;
  std::string expected;
};

TEST(LightroomParams, RefusesWithTheExactErrorAndPosition) {
  const std::string bom = "\xEF\xBB\xBF" + record();
  // An empty object fails at its closing brace, naming the first missing field. An empty array
  // fails at its bracket, naming the needed length. A repeated key fails as soon as it is read:
  // the second duplicate case ends after the colon, yet it reports the duplicate and not the end
  // of text.
  std::vector<Refusal> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `treatment` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct LightroomParams with 16 elements at line 1 column 2"},
      {"null", "invalid type: null, expected struct LightroomParams at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"\"x\"", "invalid type: string \"x\", expected struct LightroomParams at line 1 column 3"},
      {bom, "expected value at line 1 column 1"},
      {"{\"treatment\":\"a\",\"treatment\"}", "duplicate field `treatment` at line 1 column 29"},
      {"{\"treatment\":\"a\", \"treatment\"  :", "duplicate field `treatment` at line 1 column 31"},
      {"{\"treatment\":\"a\",\n\"exposure\":\"1\"}",
       "invalid type: string \"1\", expected f32 at line 2 column 14"},
      {"{\"treatment\":\"a\",\r\n\r\n \"exposure\":x}", "expected value at line 3 column 13"},
  };
  const auto add = [&](std::string text, const std::string& message, std::string_view marker) {
    cases.push_back({text, after(message, text, marker)});
  };
  std::string t;
  // composite is required and refuses null, while the other curves accept it. Dropping composite
  // fails at the closing brace of toneCurve.
  t = record(R"("composite":[{"x":0,"y":0},[255,255]])", R"("composite":null)");
  add(t, "invalid type: null, expected a sequence", R"("composite":null)");
  t = record(R"("composite":[{"x":0,"y":0},[255,255]])", R"("red":[])");
  add(t, "missing field `composite`", R"("red":[]})");
  t = record(R"("exposure":0.5)", R"("exposure":"1")");
  add(t, "invalid type: string \"1\", expected f32", R"("exposure":"1")");
  t = record(R"("exposure":0.5)", R"("exposure":1e400)");
  add(t, "number out of range", R"("exposure":1e400)");
  // Integer fields take only integer-kind numbers. 5500.0, 5e3 and -0 read as floating even though
  // each is whole, so each is refused by its written kind, not by its value.
  t = record(R"("temp":5500)", R"("temp":5500.0)");
  add(t, "invalid type: floating point `5500.0`, expected i32", R"("temp":5500.0)");
  t = record(R"("temp":5500)", R"("temp":3000000000)");
  add(t, "invalid value: integer `3000000000`, expected i32", R"("temp":3000000000)");
  t = record(R"("temp":5500)", R"("temp":-2147483649)");
  add(t, "invalid value: integer `-2147483649`, expected i32", R"("temp":-2147483649)");
  t = record(R"("temp":5500)", R"("temp":5e3)");
  add(t, "invalid type: floating point `5000.0`, expected i32", R"("temp":5e3)");
  t = record(R"("temp":5500)", R"("temp":true)");
  add(t, "invalid type: boolean `true`, expected i32", R"("temp":true)");
  t = record(R"({"x":0,"y":0})", R"({"x":-1,"y":0})");
  add(t, "invalid value: integer `-1`, expected u16", R"("x":-1)");
  t = record(R"({"x":0,"y":0})", R"({"x":65536,"y":0})");
  add(t, "invalid value: integer `65536`, expected u16", R"("x":65536)");
  t = record(R"({"x":0,"y":0})", R"({"x":-0,"y":0})");
  add(t, "invalid type: floating point `-0.0`, expected u16", R"("x":-0)");
  t = record(R"({"x":0,"y":0})", R"({"x":255.0,"y":0})");
  add(t, "invalid type: floating point `255.0`, expected u16", R"("x":255.0)");
  // A curve point needs exactly two elements. A third element fails at its first character, and a
  // trailing comma fails at the bracket after it.
  t = record("[255,255]", "[255]");
  add(t, "invalid length 1, expected struct LightroomCurvePoint with 2 elements", "[255]");
  t = record("[255,255]", "[255,255,1]");
  add(t, "trailing characters", "[255,255,1");
  t = record("[255,255]", "[255,255 ,]");
  add(t, "trailing comma", "[255,255 ,]");
  t = record("[255,255]", "[255,255 , \"x\"");
  add(t, "trailing characters", "[255,255 , \"");
  t = record("[255,255]", "[255 255]");
  add(t, "expected `,` or `]`", "[255 2");
  t = record(R"({"mode":"as_shot","temp":5500,"tint":-10})", "null");
  add(t, "invalid type: null, expected struct LightroomWhiteBalance", R"("whiteBalance":null)");
  t = record(R"({"mode":"as_shot","temp":5500,"tint":-10})", "[\"auto\"]");
  add(t, "invalid length 1, expected struct LightroomWhiteBalance with 3 elements",
      R"("whiteBalance":["auto"])");
  // The replacement ends with "x":{, so the old grading object becomes the value of an unknown key
  // and the rest of the text stays well formed. The hsl cases use the same device.
  t = record(R"("colorGrading":{)", R"("colorGrading":5,"x":{)");
  add(t, "invalid type: integer `5`, expected struct LightroomColorGrading", R"("colorGrading":5)");
  t = record(R"("colorGrading":{)", R"("colorGrading":nil,"x":{)");
  add(t, "expected ident", R"("colorGrading":ni)");
  t = record(R"("hsl":{"hue":)", R"("hsl":{"hue":[],"x":)");
  add(t, "invalid length 0, expected struct LightroomHslChannel with 8 elements", R"("hue":[])");
  t = record(R"("hsl":{"hue":)", R"("hsl":{"hue":{},"x":)");
  add(t, "missing field `red`", R"("hue":{})");
  t = record(R"("hsl":{"hue":)", R"("hsl":{"hue":"red","x":)");
  add(t, "invalid type: string \"red\", expected struct LightroomHslChannel", R"("hue":"red")");
  t = record(R"("hsl":{"hue":)", R"("hsl":{"hue":{"red":1,},"x":)");
  add(t, "trailing comma", R"("hue":{"red":1,})");
  // A container of the wrong type is reported just after the colon, before its opening bracket.
  t = record(R"("composite":)", R"("composite":{"a":1})");
  add(t, "invalid type: map, expected a sequence", R"("composite":)");
  t = record(R"("treatment":"color")", R"("treatment":"color","extra":[1,})");
  add(t, "expected value", R"("extra":[1,})");
  t = record(R"("treatment":"color")", R"("treatment":"color","extra":"\q")");
  add(t, "invalid escape", R"("extra":"\q)");
  t = record(R"("treatment":"color")", R"("treatment":"\ud800")");
  add(t, "unexpected end of hex escape", R"("treatment":"\ud800")");
  t = record(R"("treatment":"color")", "\"treatment\":\"caf\xE9\"");
  add(t, "invalid unicode code point", "\"treatment\":\"caf\xE9\"");
  // Faults are found in text order: the early type error wins over the later syntax fault.
  t = record(R"("exposure":0.5)", R"("exposure":"x")") + "}}}";
  add(t, "invalid type: string \"x\", expected f32", R"("exposure":"x")");
  t = record() + " x";
  add(t, "trailing characters", "} x");
  t = record() + "}";
  add(t, "trailing characters", "}}}");
  // sixteen holds only 15 elements, with colorGrading still missing. Closed at once, it fails on
  // length 15 at the outer bracket. With a null 16th element and one more value, it fails at the
  // extra 1.
  const std::string sixteen =
      R"(["color",0.5,10,-20,15,5,-5,0,8,2,12,-3,["as_shot",5500,-10],[[],null,null,null],)"
      "[" +
      channel + "," + channel + "," + channel + "]";
  add(sixteen + "]", "invalid length 15, expected struct LightroomParams with 16 elements", "]]");
  add(sixteen + ",null,1]", "trailing characters", "null,1");
  add(sixteen + ",null,]", "trailing comma", "null,]");
  // Cut after ",null" the list is still open, and cut after "," a value is due, so the two
  // end-of-text messages differ. Both point at the text's length.
  for (const std::string end : {",null", ","}) {
    const std::string text = sixteen + end;
    const char* message = end == "," ? "EOF while parsing a value" : "EOF while parsing a list";
    cases.push_back({text, message + (" at line 1 column " + std::to_string(text.size()))});
  }
  for (const auto& c : cases) {
    auto result = parse_lightroom_params(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.expected) << c.text;
  }
}

// Every cut of a valid text ends inside some value, so it must fail at the end of the text with one
// of the end-of-text messages, whatever the reader was in the middle of.
TEST(LightroomParams, EveryTruncationFailsAtTheEndOfTheText) {
  // The text holds an escaped letter, an escaped quote and an unknown member with every literal
  // kind. Cuts therefore fall inside strings, escapes, literals and containers alike.
  const std::string text =
      record(R"("treatment":"color")", R"("treatment":"c\u00f6l\"or","x":[true,false,null,{}])");
  for (std::size_t length = 0; length < text.size(); ++length) {
    auto result = parse_lightroom_params(std::string_view(text).substr(0, length));
    ASSERT_FALSE(result) << length;
    EXPECT_EQ(result.error().rfind("EOF while parsing", 0), 0u) << result.error();
    EXPECT_TRUE(result.error().ends_with(" at line 1 column " + std::to_string(length))) << result.error();
  }
}

TEST(LightroomParams, HostileTextsGiveErrorsNotCrashes) {
  // Deep nesting inside an unknown member reaches the recursion limit. A bare run of brackets
  // fails sooner, because the array form's first element must be the treatment string. 5000 nines
  // exceed the double range for both float and integer fields. Only the message prefix is
  // compared.
  const Refusal cases[] = {
      {record(R"("treatment":"color")", R"("treatment":"color","x":)" + std::string(100000, '[')),
       "recursion limit exceeded"},
      {std::string(100000, '['), "invalid type: sequence, expected a string"},
      {record(R"("exposure":0.5)", "\"exposure\":" + std::string(5000, '9')), "number out of range"},
      {record(R"("temp":5500)", "\"temp\":" + std::string(5000, '9')), "number out of range"},
      {std::string("\x00\xff\xfe{", 4), "expected value"},
  };
  for (const auto& c : cases) {
    auto result = parse_lightroom_params(c.text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind(c.expected, 0), 0u) << result.error();
  }
}

}  // namespace
}  // namespace zarvo
