#include "commands/extract_exif.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "commands/exiv2_support.hpp"
#include "commands/image/decode.hpp"
#include "commands/platform/source_file.hpp"
#include "commands/source_path.hpp"
#include "commands/text/path_text.hpp"
#include "commands/text/utf8.hpp"
#include "commands/text/white_space.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kLabel = "EXIF extraction";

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

// The primary image's fields: the TIFF tags of IFD0 ("Image") and the EXIF tags of the Exif
// directory ("Photo") it points to, each looked up only where it belongs (a DateTimeOriginal
// written into IFD0 is not the photograph's). The thumbnail's directory and sub-images are never
// consulted. A field without values counts as missing.
class PrimaryFields {
 public:
  explicit PrimaryFields(const Exiv2::ExifData& data) : data_(data) {}

  const Exiv2::Exifdatum* exif_tag(std::uint16_t tag) const { return find(tag, "Photo"); }
  const Exiv2::Exifdatum* tiff_tag(std::uint16_t tag) const { return find(tag, "Image"); }

 private:
  const Exiv2::Exifdatum* find(std::uint16_t tag, const char* group) const {
    const auto it = data_.findKey(Exiv2::ExifKey(tag, group));
    if (it != data_.end() && it->count() > 0) return &*it;
    return nullptr;
  }

  const Exiv2::ExifData& data_;
};

template <class T>
std::optional<T> first_of(const Exiv2::Exifdatum& field) {
  const auto* typed = dynamic_cast<const Exiv2::ValueType<T>*>(&field.value());
  if (typed == nullptr || typed->value_.empty()) return std::nullopt;
  return typed->value_.front();
}

// ASCII only; the first string, valid UTF-8 as a whole, NULs then white space trimmed; empty is missing.
std::optional<std::string> text_of(const Exiv2::Exifdatum* field) {
  if (field == nullptr || field->typeId() != Exiv2::asciiString) return std::nullopt;
  std::string bytes(field->size(), '\0');
  field->copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  if (!is_valid_utf8(bytes)) return std::nullopt;
  std::string_view text = bytes;
  while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The first value as a double; a zero denominator is left to give infinity or NaN.
std::optional<double> number_of(const Exiv2::Exifdatum* field) {
  if (field == nullptr) return std::nullopt;
  switch (field->typeId()) {
    case Exiv2::unsignedShort:
      if (auto v = first_of<std::uint16_t>(*field)) return double(*v);
      break;
    case Exiv2::unsignedLong:
      if (auto v = first_of<std::uint32_t>(*field)) return double(*v);
      break;
    case Exiv2::unsignedRational:
      if (auto v = first_of<Exiv2::URational>(*field)) return double(v->first) / double(v->second);
      break;
    case Exiv2::signedRational:
      if (auto v = first_of<Exiv2::Rational>(*field)) return double(v->first) / double(v->second);
      break;
    default:
      break;
  }
  return std::nullopt;
}

// The first value as an unsigned whole number; a rational is divided with the remainder dropped,
// and gives 0 for a zero denominator.
std::optional<std::uint32_t> whole_number_of(const Exiv2::Exifdatum* field) {
  if (field == nullptr) return std::nullopt;
  switch (field->typeId()) {
    case Exiv2::unsignedShort:
      if (auto v = first_of<std::uint16_t>(*field)) return *v;
      break;
    case Exiv2::unsignedLong:
      return first_of<std::uint32_t>(*field);
    case Exiv2::unsignedRational:
      if (auto v = first_of<Exiv2::URational>(*field)) return v->second == 0 ? 0 : v->first / v->second;
      break;
    default:
      break;
  }
  return std::nullopt;
}

// The first field of a tag chain that yields a whole number.
std::optional<std::uint32_t> first_whole_number(std::initializer_list<const Exiv2::Exifdatum*> chain) {
  for (const Exiv2::Exifdatum* field : chain)
    if (auto v = whole_number_of(field)) return v;
  return std::nullopt;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

// "2024:05:18 14:03:07" becomes "2024-05-18T14:03:07"; a date and time whose date has another
// shape gets its space replaced by "T"; any other text is kept as it is.
std::string captured_at_of(std::string text) {
  const auto parts = split(text, ' ');
  if (parts.size() != 2) return text;
  const auto date = split(parts[0], ':');
  if (date.size() == 3) return fmt::format("{}-{}-{}T{}", date[0], date[1], date[2], parts[1]);
  for (char& c : text)
    if (c == ' ') c = 'T';
  return text;
}

// Exposures longer than a second as seconds with four decimals, shorter ones as the stored fraction.
std::optional<std::string> shutter_of(const Exiv2::Exifdatum* field) {
  if (field == nullptr) return std::nullopt;
  if (field->typeId() == Exiv2::unsignedRational) {
    if (auto v = first_of<Exiv2::URational>(*field)) {
      const auto [n, d] = *v;
      if (d != 0 && d < n) return fmt::format("{:.4f}", double(n) / double(d));
      return fmt::format("{}/{}", n, d == 0 ? 1 : d);
    }
  } else if (field->typeId() == Exiv2::signedRational) {
    if (auto v = first_of<Exiv2::Rational>(*field)) {
      const auto [n, d] = *v;
      if (d > 0 && d < n) return fmt::format("{:.4f}", double(n) / double(d));
      return fmt::format("{}/{}", n, d >= 2 ? d : 1);
    }
  }
  return text_of(field);
}

void summarise(const Exiv2::ExifData& data, ExifResult& result, bool size_known) {
  const PrimaryFields fields(data);
  if (auto text = text_of(fields.exif_tag(36867))) result.captured_at = captured_at_of(std::move(*text));
  result.iso = first_whole_number({fields.exif_tag(34855), fields.exif_tag(34867)});
  result.aperture = number_of(fields.exif_tag(33437));
  result.shutter = shutter_of(fields.exif_tag(33434));
  result.focal_length = number_of(fields.exif_tag(37386));
  result.lens = text_of(fields.exif_tag(42036));
  // Standard files keep the lens range (four rationals) in 42034; older writers kept the lens name there.
  if (!result.lens) result.lens = text_of(fields.exif_tag(42034));
  if (!size_known) {
    result.width = first_whole_number({fields.exif_tag(40962), fields.tiff_tag(256)});
    result.height = first_whole_number({fields.exif_tag(40963), fields.tiff_tag(257)});
  }
}

// Exiv2 throws for unreadable and unknown data and only logs damage it skips; both leave the
// summary without EXIF values.
void read_exif_into(const SourceFile& file, ExifResult& result, bool size_known) {
  const std::vector<std::uint8_t> head = read_head(file);
  prepare_exiv2();
  ExifResult summary = result;
  try {
    if (!container_accepted(head)) return;
    // Exiv2 opens files by name; naming the open descriptor makes it read the very file that was
    // checked, even if the path has been replaced since (by a FIFO that would block, say).
    auto image = Exiv2::ImageFactory::open(file.descriptor_path(), false);
    if (image.get() == nullptr) return;
    Exiv2DamageWatch watch;
    image->readMetadata();
    if (watch.damaged()) return;
    summarise(image->exifData(), summary, size_known);
  } catch (...) {
    return;
  }
  result = std::move(summary);
}

}  // namespace

Outcome<ExifResult> extract_exif(std::string_view path) {
  auto canonical = resolve_source_path(path, kLabel);
  if (!canonical) return canonical.failure();

  // Opened once, non-blocking, and read only through its descriptor, so a file swapped for a FIFO
  // after the check can neither stall nor redirect the command.
  auto file = SourceFile::open(*canonical);
  if (!file)
    return fail(fmt::format("Failed to open image for EXIF extraction ({}): {}", display_path(*canonical),
                            file.error()));

  ExifResult result;
  if (auto size = probe_image_size(*file)) {
    result.width = size->width;
    result.height = size->height;
  }
  const bool size_known = result.width.has_value();
  read_exif_into(*file, result, size_known);
  return result;
}

CommandPlan plan_extract_exif(std::string_view path) {
  CommandPlan plan;
  plan.reads.push_back(planned_path(path).native());
  return plan;
}

}  // namespace zarvo
