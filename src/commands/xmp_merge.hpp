#pragma once
// A sidecar may already hold what the photographer made elsewhere: a rating, a label, keywords,
// titles, a crop, local corrections, other programs' namespaces. The new develop settings are
// merged into it with Exiv2's XMP support, so everything they do not set stays as it was.

#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// The packet wrapper of every sidecar the program writes: no byte-order mark, a writable packet.
inline constexpr std::string_view kXmpPacketBegin = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>)";
inline constexpr std::string_view kXmpPacketEnd = R"(<?xpacket end="w"?>)";

// `existing` with every property that `ours` sets (and everything nested under it) taken from
// `ours`, and every other property kept; nothing when either is not well-formed XMP. The result
// is one packet, wrapped as the program's own sidecars are.
std::optional<std::string> merge_xmp(std::string_view existing, std::string_view ours);

}  // namespace zarvo
