/*
 * Checks the text the JSON writer produces: json_number for doubles, json_string for escaping, and
 * write_json for each command's result record. In write_json a JsonWriter collects the output and
 * take returns the finished text.
 */
#include "commands/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "commands/compute_phash.hpp"
#include "commands/extract_exif.hpp"
#include "commands/generate_webp.hpp"
#include "commands/render_jpeg_export.hpp"
#include "commands/upload_file_to_signed_url.hpp"
#include "commands/write_xmp.hpp"

namespace zarvo {
namespace {

TEST(JsonWriter, DoublesUseShortestDigitsAndTheExponentRule) {
  // Whole values keep a .0. Other values use the shortest digits that read back the same, as
  // 0.30000000000000004 shows. The value 1e15 is written plainly while 1e16 takes an exponent, and
  // 0.00001 stays plain while 0.000001 becomes 1e-6. Exponents carry + when positive and no
  // padding zeros. Infinities and NaN become null.
  const std::pair<double, std::string> cases[] = {
      {50, "50.0"},
      {2.8, "2.8"},
      {0.1234, "0.1234"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {-12.5, "-12.5"},
      {1e15, "1000000000000000.0"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {1e16, "1e+16"},
      {1e21, "1e+21"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-300, "-2.5e-300"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(json_number(value), expected) << expected;
}

TEST(JsonWriter, StringsEscapeOnlyWhatJsonRequires) {
  EXPECT_EQ(json_string("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(json_string("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  EXPECT_EQ(json_string(std::string("\x00\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001f\x7f\"");
  EXPECT_EQ(json_string("/Bilder/Hochzeit Müller/ß.jpg"), "\"/Bilder/Hochzeit Müller/ß.jpg\"");
  EXPECT_EQ(json_string("C:\\Fotos"), R"("C:\\Fotos")");
}

template <DescribedRecord Record>
std::string json_of(const Record& record) {
  JsonWriter writer;
  write_json(writer, record);
  return writer.take();
}

TEST(JsonWriter, RecordsWriteEveryKeyInOrder) {
  // A default ExifResult still writes every key, each as null.
  ExifResult nothing_known;
  ExifResult known{"2024-06-01T14:03:22", 400, 2.8, "1/250", 50, "RF 50mm \"L\"", 6000, 4000};
  known.aperture = std::numeric_limits<double>::infinity();
  WebpProxyResult proxy{"/tmp/a\nb.webp",
                        "image/webp",
                        1024,
                        82,
                        1024,
                        683,
                        91234,
                        {0.4567, 0.1234, 0.2, -0.05, 0.01, 0.125, 0}};
  // Keys appear in declaration order with every optional present. An infinite aperture is written
  // as null like an absent one. A double field such as focalLength prints 50.0. The largest 32-
  // and 64-bit unsigned values come out as exact integers.
  const std::pair<std::string, std::string> cases[] = {
      {json_of(nothing_known),
       R"({"capturedAt":null,"iso":null,"aperture":null,"shutter":null,"focalLength":null,"lens":null,"width":null,"height":null})"},
      {json_of(known),
       R"({"capturedAt":"2024-06-01T14:03:22","iso":400,"aperture":null,"shutter":"1/250","focalLength":50.0,"lens":"RF 50mm \"L\"","width":6000,"height":4000})"},
      {json_of(proxy),
       R"({"path":"/tmp/a\nb.webp","contentType":"image/webp","maxEdge":1024,"quality":82,"width":1024,"height":683,"byteSize":91234,"analysis":{"averageLuminance":0.4567,"contrast":0.1234,"averageSaturation":0.2,"warmth":-0.05,"tintBias":0.01,"shadowRatio":0.125,"highlightRatio":0.0}})"},
      {json_of(PerceptualHashResult{"f0e1d2c3b4a59687", "gradient-8x8"}),
       R"({"perceptualHash":"f0e1d2c3b4a59687","algorithm":"gradient-8x8"})"},
      {json_of(XmpWriteResult{true, "/photos/IMG_1.xmp", 4321}),
       R"({"success":true,"xmpPath":"/photos/IMG_1.xmp","byteSize":4321})"},
      {json_of(JpegExportResult{"/p/a.zarvo.jpg", 4294967295u, 1, 18446744073709551615u}),
       R"({"path":"/p/a.zarvo.jpg","width":4294967295,"height":1,"byteSize":18446744073709551615})"},
      {json_of(UploadResult{204, 0, std::nullopt}), R"({"status":204,"uploadedBytes":0,"note":null})"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(json, expected);
}

}  // namespace
}  // namespace zarvo
