#include "commands/extract_exif.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "commands/image/decode.hpp"
#include "commands/metadata/exiv2_support.hpp"
#include "commands/platform/source_file.hpp"
#include "commands/source_path.hpp"
#include "commands/text/path_text.hpp"
#include "commands/text/utf8.hpp"
#include "commands/text/white_space.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kLabel = "EXIF extraction";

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

// A file without readable EXIF data leaves the summary without EXIF values, and so does a value
// Exiv2 refuses to hand out.
void read_exif_into(const SourceFile& file, ExifResult& result, bool size_known) {
  const std::optional<Exiv2::ExifData> data = read_primary_exif(file);
  if (!data) return;
  ExifResult summary = result;
  try {
    summarise(*data, summary, size_known);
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
