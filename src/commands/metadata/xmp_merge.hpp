#pragma once
// A sidecar may already hold what the photographer made elsewhere: a rating, a label, keywords,
// titles, a crop, local corrections, other programs' namespaces. The new develop settings are put
// into it as a small edit of its XML tree (libxml2), so everything else stays as the other tool
// wrote it: namespace URIs byte for byte, array kinds, qualifiers, `rdf:about`, comments, several
// descriptions, and the order of what stands there. Nothing of one packet outlives its merge.

#include <string>
#include <string_view>
#include <vector>

#include "commands/outcome.hpp"

namespace zarvo {

// The Camera Raw settings namespace, as every reader of them expects it.
inline constexpr std::string_view kCameraRawNamespace = "http://ns.adobe.com/camera-raw-settings/1.0/";

// `existing` with every Camera Raw property named in `owned` or set by `ours` removed from each
// top-level `rdf:Description`, as attribute or element, and the properties of `ours` (a packet of
// one description) put into the first description. The result is the document in UTF-8 without
// its XML declaration and without `xpacket` instructions, which the writer puts around it. The
// same inputs always give the same bytes, and merging the result again with the same `ours` gives
// it back unchanged.
//
// A failure's text says why `existing` is not merged into ("it does not hold well-formed XMP"):
// it is not well-formed XML with namespaces, holds no `x:xmpmeta` or `rdf:RDF` element, or
// declares a document type. No entity is expanded and nothing outside the text is read.
Outcome<std::string> merge_xmp(std::string_view existing, std::string_view ours,
                               const std::vector<std::string>& owned);

// The local names of the Camera Raw properties that the descriptions of `packet` set, in the
// order they stand, or nothing when it is not XMP.
std::vector<std::string> camera_raw_properties(std::string_view packet);

}  // namespace zarvo
