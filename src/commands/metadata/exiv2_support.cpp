#include "commands/metadata/exiv2_support.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>
#include <mutex>
#include <string_view>
#include <vector>

#include "commands/platform/source_file.hpp"

namespace zarvo {
namespace {

thread_local Exiv2DamageWatch* current_watch = nullptr;

// Exiv2's names of the directories that make up the primary image's EXIF data.
constexpr std::array<std::string_view, 5> kPrimaryDirectories = {"Image", "Photo", "GPSInfo", "Iop",
                                                                 "Thumbnail"};

bool is_primary_directory(std::string_view word) {
  for (std::string_view name : kPrimaryDirectories)
    if (word == name) return true;
  return false;
}

// Exiv2's directory reports name the directory next to the word "directory" or "pointer":
// "Directory Photo, entry 0xa434 has invalid size ...", "Offset of directory Image, entry ...",
// "Thumbnail pointer references previously read Image directory; ignored."
bool names_primary_directory(std::string_view message) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < message.size()) {
    while (i < message.size() && !std::isalnum(static_cast<unsigned char>(message[i]))) ++i;
    const std::size_t begin = i;
    while (i < message.size() && std::isalnum(static_cast<unsigned char>(message[i]))) ++i;
    if (i > begin) words.push_back(message.substr(begin, i - begin));
  }
  auto is_marker = [](std::string_view w) { return w == "Directory" || w == "directory" || w == "pointer"; };
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (!is_primary_directory(words[k])) continue;
    if ((k > 0 && is_marker(words[k - 1])) || (k + 1 < words.size() && is_marker(words[k + 1]))) return true;
  }
  return false;
}

// Enough for the container signatures and a file-type box with a long brand list.
constexpr std::size_t kHeadBytes = 8192;

// An unreadable head is an empty one: no container is recognised in it.
std::vector<std::uint8_t> read_head(const SourceFile& file) {
  std::vector<std::uint8_t> head(kHeadBytes);
  const Outcome<std::size_t> filled = file.read_at(0, head.data(), head.size());
  head.resize(filled ? *filled : 0);
  return head;
}

std::uint32_t big_endian_32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// An ISO base-media file is read when its file-type box names HEIF ("mif1", "msf1") or Canon's
// CR3 raw ("crx "); other members of the family (video, JPEG XL) are not photographs we summarise.
bool bmff_brand_accepted(const std::vector<std::uint8_t>& head) {
  if (head.size() < 16 || std::string_view(reinterpret_cast<const char*>(&head[4]), 4) != "ftyp")
    return false;
  std::uint64_t box_end = big_endian_32(head.data());
  std::size_t brands_at = 8;
  if (box_end == 1) {  // 64-bit box size follows the type
    if (head.size() < 24) return false;
    box_end = (std::uint64_t{big_endian_32(&head[8])} << 32) | big_endian_32(&head[12]);
    brands_at = 16;
  } else if (box_end == 0) {
    box_end = head.size();
  }
  const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(box_end, head.size()));
  // The major brand, the minor version (skipped), then the compatible brands.
  for (std::size_t at = brands_at; at + 4 <= end; at += (at == brands_at ? 8 : 4)) {
    const std::string_view brand(reinterpret_cast<const char*>(&head[at]), 4);
    if (brand == "mif1" || brand == "msf1" || brand == "crx ") return true;
  }
  return false;
}

// The containers recognised by their first bytes: TIFF with the magic 42 (also TIFF-structured raw
// files), JPEG, PNG, HEIF and WebP, and the camera raw containers of Canon, Fujifilm and Minolta
// that wrap one of these. TIFF variants with magics of their own (Olympus "RO", Panasonic "U") and
// the other formats Exiv2 knows (PSD, GIF, JPEG 2000, ...) are refused.
bool container_accepted(const std::vector<std::uint8_t>& head) {
  if (head.empty()) return false;
  switch (Exiv2::ImageFactory::getType(head.data(), static_cast<long>(head.size()))) {
    case Exiv2::ImageType::jpeg:
    case Exiv2::ImageType::tiff:
    case Exiv2::ImageType::png:
    case Exiv2::ImageType::webp:
    case Exiv2::ImageType::cr2:
    case Exiv2::ImageType::crw:
    case Exiv2::ImageType::raf:
    case Exiv2::ImageType::mrw:
      return true;
    case Exiv2::ImageType::bmff:
      return bmff_brand_accepted(head);
    default:
      return false;
  }
}

// Never destroyed: a command may still read metadata while the process exits. Recursive, as Exiv2
// takes it again through the toolkit's lock function while a holder parses.
std::recursive_mutex& exiv2_xmp_mutex() {
  static auto* const mutex = new std::recursive_mutex;
  return *mutex;
}

// The toolkit's own hook for its namespace registrations, given the same lock.
void lock_xmp_namespaces(void* mutex, bool acquire) {
  auto* lock = static_cast<std::recursive_mutex*>(mutex);
  if (acquire)
    lock->lock();
  else
    lock->unlock();
}

}  // namespace

// Replaces Exiv2's printing handler: the program writes no log.
void record_exiv2_report(int level, const char* message) {
  if (level >= Exiv2::LogMsg::error && current_watch != nullptr && message != nullptr &&
      names_primary_directory(message))
    current_watch->damaged_ = true;
}

void prepare_exiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The toolkit's start itself is not safe to run twice at once, hence inside call_once.
    Exiv2::XmpParser::initialize(&lock_xmp_namespaces, &exiv2_xmp_mutex());
    Exiv2::enableBMFF(true);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
    Exiv2::LogMsg::setHandler(&record_exiv2_report);
  });
}

std::unique_lock<std::recursive_mutex> lock_exiv2_xmp() {
  return std::unique_lock<std::recursive_mutex>(exiv2_xmp_mutex());
}

namespace {

// Exiv2 keeps the namespaces a parse registers for the whole process; the program registers none
// of its own, so forgetting them all brings back Exiv2's built-in table.
class NamespaceRestore {
 public:
  NamespaceRestore() = default;
  ~NamespaceRestore() { Exiv2::XmpProperties::unregisterNs(); }
  NamespaceRestore(const NamespaceRestore&) = delete;
  NamespaceRestore& operator=(const NamespaceRestore&) = delete;
};

}  // namespace

void read_metadata(Exiv2::Image& image) {
  const auto xmp_lock = lock_exiv2_xmp();
  const NamespaceRestore restore;
  image.readMetadata();
  image.clearXmpPacket();
  image.clearXmpData();
}

Exiv2DamageWatch::Exiv2DamageWatch() : outer_(current_watch) { current_watch = this; }
Exiv2DamageWatch::~Exiv2DamageWatch() { current_watch = outer_; }

// Exiv2 throws for unreadable and unknown data and only logs damage it skips.
std::optional<Exiv2::ExifData> read_primary_exif(const SourceFile& file) {
  const std::vector<std::uint8_t> head = read_head(file);
  prepare_exiv2();
  try {
    if (!container_accepted(head)) return std::nullopt;
    // Exiv2 opens files by name; naming the open descriptor makes it read the very file that was
    // checked, even if the path has been replaced since (by a FIFO that would block, say).
    auto image = Exiv2::ImageFactory::open(file.descriptor_path(), false);
    if (image.get() == nullptr) return std::nullopt;
    Exiv2DamageWatch watch;
    read_metadata(*image);
    if (watch.damaged()) return std::nullopt;
    return std::move(image->exifData());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace zarvo
