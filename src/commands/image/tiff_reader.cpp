// TIFF through libtiff. Grey, grey with alpha, RGB and RGBA with 8- or 16-bit integer or 32-bit
// float samples are delivered as stored, strip by strip or tile row by tile row; any other kind
// libtiff can read (palette, bilevel, YCbCr, CMYK) becomes 8-bit RGBA.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "commands/image/format_readers.hpp"
#include "commands/image/large_buffer.hpp"
#include "commands/image/reader_support.hpp"
#include "commands/platform/source_file.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kFormat = "Tiff";

int record_error(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
  auto& message = *static_cast<std::string*>(user_data);
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  message = (module != nullptr && *module != '\0') ? std::string(module) + ": " + text : std::string(text);
  return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffReader final : public ImageReader {
 public:
  ~TiffReader() override {
    if (tiff_ != nullptr) TIFFClose(tiff_);
  }

  Status open(const std::filesystem::path& path, bool enforce_limit) {
    auto source = SourceFile::open(path);
    if (!source) return source.failure();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, record_error, &error_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignore_warning, nullptr);
    // libtiff's own buffers follow the stored layout, not the delivered one: a strip of 257 samples
    // per pixel can need gigabytes for a picture whose RGBA form is small.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kDecodeMemoryLimit));
    // Strips are read into our own small buffers; a memory-mapped file would count in full towards
    // the resident memory of the command.
    tiff_ = TIFFFdOpenExt(source->descriptor(), path.c_str(), "rm", options);
    TIFFOpenOptionsFree(options);
    // libtiff closes the descriptor only once it has opened the file; until then the source owns it.
    if (tiff_ == nullptr) return format_error(kFormat, error_.empty() ? "not a TIFF file" : error_);
    source->release();
    if (auto status = read_header(); !status) return status;
    if (!enforce_limit) return success();
    if (auto status = check_memory_limit(layout_); !status) return status;
    if (rgba_fallback_)
      return check_buffer_limit("the decoded picture with its stored strips", fallback_bytes());
    return success();
  }

  Status read_rows(std::uint8_t* out, std::uint32_t count) override {
    const std::size_t row_bytes = layout_.row_bytes();
    if (rgba_fallback_) {
      if (band_.empty()) {
        auto whole = reserve_buffer("the decoded picture", layout_.frame_bytes());
        if (!whole) return whole.failure();
        band_ = std::move(*whole);
        // libtiff flips the picture from the orientation its tag names to the one asked for;
        // asking for that same orientation keeps the stored order, as every other reader delivers.
        std::uint16_t stored_order = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_ORIENTATION, &stored_order);
        if (!TIFFReadRGBAImageOriented(tiff_, layout_.width, layout_.height,
                                       reinterpret_cast<std::uint32_t*>(band_.data()), stored_order, 0))
          return format_error(kFormat, error_.empty() ? "unreadable image data" : error_);
        band_first_ = 0;
        band_rows_ = layout_.height;
      }
    }
    for (std::uint32_t i = 0; i < count; ++i, ++next_row_) {
      if (next_row_ >= band_first_ + band_rows_) {
        if (auto status = load_band(next_row_); !status) return status;
      }
      std::memcpy(out + i * row_bytes, band_.data() + (next_row_ - band_first_) * band_stride_, row_bytes);
    }
    return success();
  }

 private:
  // libtiff turns YCbCr and palettes into RGB.
  void keep_colour_profile(std::uint16_t photometric) {
    std::uint32_t length = 0;
    const std::uint8_t* profile = nullptr;
    if (TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &length, &profile) == 0 || profile == nullptr) return;
    switch (photometric) {
      case PHOTOMETRIC_RGB:
      case PHOTOMETRIC_YCBCR:
      case PHOTOMETRIC_PALETTE:
        return keep_icc_profile({profile, length}, StoredColour::rgb);
      case PHOTOMETRIC_MINISBLACK:
      case PHOTOMETRIC_MINISWHITE:
        return keep_icc_profile({profile, length}, StoredColour::grey);
      case PHOTOMETRIC_SEPARATED:
        return keep_icc_profile({profile, length}, StoredColour::cmyk);
      default:
        return keep_icc_profile({profile, length}, StoredColour::other);
    }
  }

  Status read_header() {
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK,
                  planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
    layout_.width = width;
    layout_.height = height;
    keep_colour_profile(photometric);

    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool direct_channels = (grey && (samples == 1 || samples == 2)) ||
                                 (photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4));
    const bool integer = format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16);
    const bool floating =
        format == SAMPLEFORMAT_IEEEFP && bits == 32 && photometric != PHOTOMETRIC_MINISWHITE;
    if (planar == PLANARCONFIG_CONTIG && direct_channels && (integer || floating)) {
      layout_.channels = samples;
      layout_.sample = floating ? SampleType::f32 : bits == 16 ? SampleType::u16 : SampleType::u8;
      invert_grey_ = photometric == PHOTOMETRIC_MINISWHITE;
      return success();
    }
    char reason[1024] = "";
    if (!TIFFRGBAImageOK(tiff_, reason)) return format_error(kFormat, reason);
    rgba_fallback_ = true;
    layout_.channels = 4;
    layout_.sample = SampleType::u8;
    band_stride_ = layout_.row_bytes();
    return success();
  }

  // The whole RGBA picture, and libtiff's buffer of one stored strip or tile (of each plane, for a
  // picture stored plane by plane), which it holds while converting.
  unsigned __int128 fallback_bytes() const {
    std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const unsigned __int128 stored =
        static_cast<std::uint64_t>(TIFFIsTiled(tiff_) ? TIFFTileSize64(tiff_) : TIFFStripSize64(tiff_));
    return layout_.frame_bytes() + stored * (planar == PLANARCONFIG_SEPARATE ? samples : 1);
  }

  // Reads the strip, or the row of tiles, that holds `row` into band_.
  Status load_band(std::uint32_t row) {
    const std::size_t row_bytes = layout_.row_bytes();
    if (TIFFIsTiled(tiff_)) {
      std::uint32_t tile_width = 0, tile_height = 0;
      TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tile_width);
      TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &tile_height);
      if (tile_width == 0 || tile_height == 0) return format_error(kFormat, "invalid tile size");
      // Tile sides come from the header, not from the picture's size: a 16 x 16 picture may claim
      // one tile of gigabytes. A tile as wide as the picture is the band itself; narrower tiles
      // are gathered into a band, and both buffers count against the limit.
      const unsigned __int128 tile_area = static_cast<unsigned __int128>(tile_width) * tile_height;
      const bool one_across = tile_width >= layout_.width;
      const unsigned __int128 band_area =
          one_across ? 0 : static_cast<unsigned __int128>(layout_.width) * tile_height;
      if (auto status =
              check_buffer_limit("a row of stored tiles", (tile_area + band_area) * layout_.pixel_bytes());
          !status)
        return status;
      const std::size_t tile_row_bytes = std::size_t{tile_width} * layout_.pixel_bytes();
      const std::size_t tile_bytes = tile_row_bytes * tile_height;
      band_first_ = row - row % tile_height;
      band_rows_ = std::min(tile_height, layout_.height - band_first_);
      if (one_across) {
        if (band_.empty()) {
          auto band = reserve_buffer("a row of stored tiles", tile_bytes);
          if (!band) return band.failure();
          band_ = std::move(*band);
        }
        band_stride_ = tile_row_bytes;
        if (TIFFReadEncodedTile(tiff_, TIFFComputeTile(tiff_, 0, band_first_, 0, 0), band_.data(),
                                static_cast<tmsize_t>(tile_bytes)) < 0)
          return format_error(kFormat, error_.empty() ? "unreadable tile" : error_);
        if (invert_grey_) invert_band();
        return success();
      }
      if (band_.empty()) {
        auto band = reserve_buffer("a row of stored tiles", row_bytes * tile_height);
        if (!band) return band.failure();
        auto tile = reserve_buffer("a stored tile", tile_bytes);
        if (!tile) return tile.failure();
        band_ = std::move(*band);
        tile_ = std::move(*tile);
      }
      band_stride_ = row_bytes;
      for (std::uint32_t x = 0; x < layout_.width; x += tile_width) {
        const std::uint32_t tile = TIFFComputeTile(tiff_, x, band_first_, 0, 0);
        if (TIFFReadEncodedTile(tiff_, tile, tile_.data(), static_cast<tmsize_t>(tile_bytes)) < 0)
          return format_error(kFormat, error_.empty() ? "unreadable tile" : error_);
        const std::size_t copy = std::min<std::size_t>(tile_width, layout_.width - x) * layout_.pixel_bytes();
        for (std::uint32_t y = 0; y < band_rows_; ++y)
          std::memcpy(band_.data() + y * row_bytes + x * layout_.pixel_bytes(),
                      tile_.data() + y * tile_row_bytes, copy);
      }
    } else {
      std::uint32_t rows_per_strip = layout_.height;
      TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
      rows_per_strip =
          std::clamp<std::uint32_t>(rows_per_strip, 1, std::max<std::uint32_t>(layout_.height, 1));
      if (band_.empty()) {
        auto band = reserve_buffer("a stored strip", std::uint64_t{row_bytes} * rows_per_strip);
        if (!band) return band.failure();
        band_ = std::move(*band);
      }
      band_stride_ = row_bytes;
      band_first_ = row - row % rows_per_strip;
      band_rows_ = std::min(rows_per_strip, layout_.height - band_first_);
      const tstrip_t strip = TIFFComputeStrip(tiff_, band_first_, 0);
      const tmsize_t wanted = static_cast<tmsize_t>(row_bytes * band_rows_);
      if (TIFFReadEncodedStrip(tiff_, strip, band_.data(), wanted) < wanted)
        return format_error(kFormat, error_.empty() ? "unreadable strip" : error_);
    }
    if (invert_grey_) invert_band();
    return success();
  }

  // Min-is-white grey is delivered min-is-black like every other grey picture; alpha is kept.
  void invert_band() {
    const std::uint32_t step = layout_.channels;
    for (std::uint32_t y = 0; y < band_rows_; ++y) {
      std::uint8_t* row = band_.data() + y * band_stride_;
      if (layout_.sample == SampleType::u8) {
        for (std::size_t i = 0; i < layout_.width; ++i) row[i * step] = 255 - row[i * step];
      } else {
        auto* samples = reinterpret_cast<std::uint16_t*>(row);
        for (std::size_t i = 0; i < layout_.width; ++i) samples[i * step] = 65535 - samples[i * step];
      }
    }
  }

  TIFF* tiff_ = nullptr;
  std::string error_;
  bool rgba_fallback_ = false;
  bool invert_grey_ = false;
  LargeBuffer band_;
  LargeBuffer tile_;
  std::size_t band_stride_ = 0;
  std::uint32_t band_first_ = 0;
  std::uint32_t band_rows_ = 0;
  std::uint32_t next_row_ = 0;
};

}  // namespace

Outcome<ImageReaderPtr> open_tiff_file(const std::filesystem::path& path, bool enforce_limit) {
  auto reader = std::make_unique<TiffReader>();
  if (auto status = reader->open(path, enforce_limit); !status) return status.failure();
  return ImageReaderPtr(std::move(reader));
}

}  // namespace zarvo
