#include "commands/metadata/exif_summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <initializer_list>

#include "commands/metadata/exiv2_support.hpp"
#include "commands/text/utf8.hpp"
#include "commands/text/white_space.hpp"

namespace zarvo {
namespace {

// The primary image's fields: the TIFF tags of IFD0 ("Image") and the EXIF tags of the Exif
// directory ("Photo") it points to, each looked up only where it belongs (a DateTimeOriginal
// written into IFD0 is not the photograph's). The thumbnail's directory and sub-images are never
// consulted. A field without values counts as missing.
class PrimaryFields {
 public:
  explicit PrimaryFields(const Exiv2::ExifData& data) : data_(data) {}

  // The field of an Exiv2 key ("Exif.Photo.DateTimeOriginal"), which names its directory too.
  const Exiv2::Exifdatum* operator[](const char* key) const {
    const auto it = data_.findKey(Exiv2::ExifKey(key));
    if (it != data_.end() && it->count() > 0) return &*it;
    return nullptr;
  }

 private:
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

ExifSummaryValues values_of(const Exiv2::ExifData& data) {
  const PrimaryFields fields(data);
  ExifSummaryValues values;
  values.date_time_original = text_of(fields["Exif.Photo.DateTimeOriginal"]);
  values.iso = first_whole_number({fields["Exif.Photo.ISOSpeedRatings"], fields["Exif.Photo.ISOSpeed"]});
  values.aperture = number_of(fields["Exif.Photo.FNumber"]);
  values.shutter = shutter_of(fields["Exif.Photo.ExposureTime"]);
  values.focal_length = number_of(fields["Exif.Photo.FocalLength"]);
  values.lens = text_of(fields["Exif.Photo.LensModel"]);
  // Current cameras keep the lens range (four rationals) in the lens-range tag; older writers kept
  // the lens name there.
  if (!values.lens) values.lens = text_of(fields["Exif.Photo.LensSpecification"]);
  values.width = first_whole_number({fields["Exif.Photo.PixelXDimension"], fields["Exif.Image.ImageWidth"]});
  values.height =
      first_whole_number({fields["Exif.Photo.PixelYDimension"], fields["Exif.Image.ImageLength"]});
  return values;
}

}  // namespace

std::optional<ExifSummaryValues> read_exif_summary_values(const SourceFile& file) {
  const std::optional<Exiv2::ExifData> data = read_primary_exif(file);
  if (!data) return std::nullopt;
  try {
    return values_of(*data);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace zarvo
