// Exiv2 parses the XMP packet of every photo whose EXIF it reads, registering the namespaces the
// packet declares in tables of its own shared by the whole process. Nothing a photo declares may
// outlive its read, and reads and sidecar merges on many threads at once must neither crash nor
// give wrong answers: the reads hold the seam's one lock.

#include "commands/metadata/exiv2_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <exiv2/exiv2.hpp>
#include <string>
#include <thread>
#include <vector>

#include "commands/extract_exif.hpp"
#include "commands/write_xmp.hpp"
#include "unit/commands/image_fixtures.hpp"

namespace zarvo {
namespace {

using namespace fixtures;

constexpr std::string_view kCameraRaw = "http://ns.adobe.com/camera-raw-settings/1.0/";

const std::string kParams = R"(["color",0,0,0,0,0,0,0,0,0,0,0,["as_shot",0,0],{"composite":[]},)"
                            R"([[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0]],null])";

// A packet declaring `crs` at `crs_uri` and one more namespace, `vendor_uri`, with a property each.
std::string packet(std::string_view crs_uri, const std::string& vendor_uri) {
  return R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
         R"(<rdf:Description rdf:about="" xmlns:crs=")" +
         std::string(crs_uri) + R"(" xmlns:vendor=")" + vendor_uri +
         R"(" crs:Exposure2012="+1.00" vendor:Shot="7"/></rdf:RDF></x:xmpmeta>)";
}

// A JPEG with an EXIF segment holding DateTimeOriginal, and an XMP segment holding `xmp`.
std::string photo_with(const std::string& xmp) {
  Exiv2::ExifData exif;
  exif["Exif.Photo.DateTimeOriginal"] = "2024:05:18 14:03:07";
  Exiv2::Blob tiff;
  Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, exif);
  const std::string exif_segment = std::string("Exif\0\0", 6) + std::string(tiff.begin(), tiff.end());
  const std::string xmp_segment = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + xmp;
  const std::vector<std::uint8_t> grey = solid(8, 8, {90, 90, 90});
  return encode_jpeg(8, 8, 3, grey.data(), 90, false, [&](jpeg_compress_struct& cinfo) {
    for (const std::string* segment : {&exif_segment, &xmp_segment})
      jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(segment->data()),
                        static_cast<unsigned>(segment->size()));
  });
}

TEST(Exiv2SupportTest, NamespacesAPhotoDeclaresDoNotOutliveItsRead) {
  TempDir dir("exiv2-namespaces");
  const fs::path planted = dir / "planted.jpg";
  write_bytes(planted, photo_with(packet("http://evil.example/", "http://vendor.example/planted/")));
  auto summary = extract_exif(planted.native());
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->captured_at, "2024-05-18T14:03:07");
  EXPECT_EQ(Exiv2::XmpProperties::ns("crs"), kCameraRaw);
  EXPECT_EQ(Exiv2::XmpProperties::prefix("http://evil.example/"), "");
  EXPECT_EQ(Exiv2::XmpProperties::prefix("http://vendor.example/planted/"), "");
}

// Every read meets namespaces no read met before, so every read registers some; the sidecar merges
// beside them use a parser of their own and must neither wait for nor disturb the reads. Without the
// lock, Exiv2's tables are changed and read on several threads at once, which crashes the test or
// gives a summary without its date.
TEST(Exiv2SupportTest, ReadsAndMergesOnManyThreadsAtOnce) {
  constexpr int kThreads = 8, kRounds = 40;
  TempDir dir("exiv2-threads");
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(round);
        const std::string vendor = "http://vendor.example/" + name + "/";
        const fs::path photo = dir / (name + ".jpg");
        write_bytes(
            photo,
            photo_with(packet(t % 2 == 0 ? "http://evil.example/" + name : std::string(kCameraRaw), vendor)));
        auto summary = extract_exif(photo.native());
        if (!summary || summary->captured_at != "2024-05-18T14:03:07") ++wrong;
        // A sidecar of another tool's namespace, merged beside the reads.
        write_bytes(dir / (name + ".xmp"), packet(kCameraRaw, vendor + "sidecar/"));
        auto merged = write_xmp(photo.native(), kParams);
        if (!merged || read_file(dir / (name + ".xmp")).find(vendor + "sidecar/") == std::string::npos)
          ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Exiv2::XmpProperties::ns("crs"), kCameraRaw);
}

}  // namespace
}  // namespace zarvo
