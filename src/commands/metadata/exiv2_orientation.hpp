#pragma once
// Exiv2's half of the orientation read, for the containers whose EXIF is not a plain TIFF
// structure in the file (PNG, WebP, HEIF, and the raw containers that wrap a JPEG or TIFF).

#include <optional>

namespace zarvo {

class SourceFile;

// The first value of the orientation tag in the primary image's directory (IFD0), when it is an
// integer of the types cameras write (SHORT, SSHORT or LONG); nothing when the file holds no such
// tag or its primary directories are damaged.
std::optional<long> orientation_tag_through_exiv2(const SourceFile& source);

}  // namespace zarvo
