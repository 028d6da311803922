#pragma once
// The decoder targets write each input to a file with the extension that picks the decoder (the
// decoders open files by path), in a private temporary folder, and read the picture back in row
// batches the way the commands do.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/image/decode.hpp"
#include "commands/platform/source_file.hpp"
#include "fuzz/fuzz_support.hpp"

namespace zarvo::fuzz {

// Whole pictures are read up to this size; of larger ones (up to the 512 MiB limit) only the first
// rows, which run the same code and keep each input fast.
inline constexpr std::uint64_t kWholeReadLimit = std::uint64_t{4} << 20;
inline constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

class InputFile {
 public:
  explicit InputFile(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zarvo-fuzz-decoder-XXXXXX";
    folder_ = mkdtemp(pattern.data());
    path_ = folder_ / name;
  }
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::filesystem::path& write(const std::uint8_t* data, std::size_t size) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path_;
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

// Reads rows until the picture ends, the read limit is reached or the reader fails.
inline void read_picture(ImageReader& reader) {
  const PixelLayout& layout = reader.layout();
  require(layout.width > 0 && layout.height > 0, "an opened picture has pixels");
  require(layout.channels >= 1 && layout.channels <= 4, "one to four channels");
  require(layout.frame_bytes() <= kDecodeMemoryLimit, "an opened picture is within the memory limit");
  const std::size_t row_bytes = layout.row_bytes();
  const std::uint32_t batch = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBatchBytes / row_bytes));
  const std::uint32_t rows =
      layout.frame_bytes() <= kWholeReadLimit ? layout.height : std::min<std::uint32_t>(layout.height, batch);
  std::vector<std::uint8_t> buffer(row_bytes * std::min(batch, rows));
  for (std::uint32_t done = 0; done < rows;) {
    const std::uint32_t count = std::min(batch, rows - done);
    if (!reader.read_rows(buffer.data(), count)) return;
    done += count;
  }
}

// Opens the file again as the display copies do, reduced while it decodes, and reads it: the
// reduced picture keeps the stored size's limit and is no larger than the stored picture.
inline void decode_reduced(const std::filesystem::path& path, const ImageReader& full) {
  auto source = SourceFile::open(path);
  require(source.ok(), "a picture that opens can be opened again");
  const std::uint32_t short_side =
      std::max<std::uint32_t>(1, std::min(full.layout().width, full.layout().height) / 3);
  auto reduced = open_image_reduced(*source, short_side);
  require(reduced.ok(), "a picture that opens can be opened reduced");
  const PixelLayout& layout = (*reduced)->layout();
  require(layout.width <= full.layout().width && layout.height <= full.layout().height,
          "the reduced picture is no larger than the stored one");
  require(std::min(layout.width, layout.height) >= short_side,
          "the reduced picture keeps the asked short side");
  require((*reduced)->stored_size().width == full.layout().width, "the reduced reader knows the stored size");
  read_picture(**reduced);
}

// Opens the file like the commands do, checks that the header-only probe agrees, and reads it.
inline void decode_file(const std::filesystem::path& path) {
  auto reader = open_image(path);
  if (!reader) return;
  auto size = probe_image_size(path);
  require(size.ok(), "a picture that opens can be probed");
  require(size->width == (*reader)->layout().width && size->height == (*reader)->layout().height,
          "the probe and the decoder agree on the size");
  read_picture(**reader);
  decode_reduced(path, **reader);
}

}  // namespace zarvo::fuzz
