#include "commands/xmp_merge.hpp"

#include <exiv2/exiv2.hpp>
#include <set>

#include "commands/metadata/exiv2_support.hpp"

namespace zarvo {
namespace {

// A well-formed XMP packet declares the RDF namespace; the toolkit also accepts an empty text,
// which holds nothing to keep but is no XMP either.
constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

std::optional<Exiv2::XmpData> decode(std::string_view packet) {
  if (packet.find(kRdfNamespace) == std::string_view::npos) return std::nullopt;
  Exiv2::XmpData data;
  if (Exiv2::XmpParser::decode(data, std::string(packet)) != 0) return std::nullopt;
  return data;
}

// Exiv2 flattens structures and arrays of structures into one key per member:
// Xmp.crs.GradientBasedCorrections[1]/crs:What is a part of Xmp.crs.GradientBasedCorrections.
std::string_view top_property(std::string_view key) { return key.substr(0, key.find_first_of("[/")); }

// Removes every property `replacements` sets, with all its parts, in one pass.
void remove_replaced(Exiv2::XmpData& data, const Exiv2::XmpData& replacements) {
  std::set<std::string, std::less<>> replaced;
  for (const Exiv2::Xmpdatum& datum : replacements) replaced.emplace(top_property(datum.key()));
  for (auto it = data.begin(); it != data.end();) {
    if (replaced.contains(top_property(it->key())))
      it = data.erase(it);
    else
      ++it;
  }
}

}  // namespace

// Exiv2 reports a packet it cannot parse or write by a return code, and throws for keys it cannot
// form; both mean no merge.
std::optional<std::string> merge_xmp(std::string_view existing, std::string_view ours) {
  prepare_exiv2();
  const auto xmp_lock = lock_exiv2_xmp();
  try {
    std::optional<Exiv2::XmpData> merged = decode(existing);
    const std::optional<Exiv2::XmpData> settings = decode(ours);
    if (!merged || !settings) return std::nullopt;
    remove_replaced(*merged, *settings);
    for (const Exiv2::Xmpdatum& datum : *settings) merged->add(datum);
    // The compact form writes simple values as attributes, as the program's own sidecars do.
    // The packet's wrapper is ours, without the padding a sidecar does not need.
    std::string packet;
    if (Exiv2::XmpParser::encode(
            packet, *merged, Exiv2::XmpParser::omitPacketWrapper | Exiv2::XmpParser::useCompactFormat) != 0)
      return std::nullopt;
    while (!packet.empty() && (packet.back() == '\n' || packet.back() == ' ')) packet.pop_back();
    return std::string(kXmpPacketBegin) + "\n" + packet + "\n" + std::string(kXmpPacketEnd);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace zarvo
