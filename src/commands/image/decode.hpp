#pragma once
// Picture decoders chosen by the file extension alone, as the table of formats lists them
// (picture_formats.hpp). A reader delivers rows top to bottom in
// the sample layout the file stores (grey, grey and alpha, RGB or RGBA; 8 or 16 bits or float),
// so callers can resample or convert while the decoder is still reading. No orientation tag is
// applied here (see orientation.hpp). Failures are the decoder's description ("Format error
// decoding Png: ..."); the command puts it into its own sentence.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "commands/image/image_reader.hpp"

namespace zarvo {

class SourceFile;

// Opens the source with the decoder its extension names and reads the header. The decoder reads
// through the source's descriptor, so whatever the path names by now is never read. The path
// form opens the source first.
Outcome<ImageReaderPtr> open_image(const SourceFile& source);
Outcome<ImageReaderPtr> open_image(const std::filesystem::path& canonical);

// Like open_image, but the decoder may reduce the picture while it decodes, as long as its shorter
// side stays at least `short_side` pixels (libjpeg's scaled inverse DCT); other formats decode as
// stored. For a picture that is only shown, which then passes through the resampler.
Outcome<ImageReaderPtr> open_image_reduced(const SourceFile& source, std::uint32_t short_side);

// A JPEG held in memory (an embedded preview), decoded like a JPEG file.
Outcome<ImageReaderPtr> open_jpeg_bytes(std::vector<std::uint8_t> bytes);

// Width and height from the decoder's header, without decoding pixels or applying the memory limit.
// Reads at most the header's bytes, so a scheduler can ask it for a command's working memory.
Outcome<ImageSize> probe_image_size(const SourceFile& source);
Outcome<ImageSize> probe_image_size(const std::filesystem::path& canonical);

}  // namespace zarvo
