// PNG (and the default image of an APNG) through libpng: palettes and transparency become alpha,
// low bit depths become 8 bits, 16-bit samples stay 16-bit.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "commands/image/format_readers.hpp"
#include "commands/image/large_buffer.hpp"
#include "commands/image/reader_support.hpp"

namespace zarvo {
namespace {

// The name in every error text of this reader: "Format error decoding Png: ...".
constexpr std::string_view kFormat = "Png";

// open reads the header, then read_rows hands out rows in order. libpng reports errors through
// on_error, which stores the text in error_ and jumps back to the setjmp in read_info,
// read_sequential or read_whole, so each of these returns false instead of unwinding.
class PngReader final : public ImageReader {
 public:
  ~PngReader() override {
    // info_ is passed only when it exists, because png_create_info_struct may have failed after
    // png_ was created.
    if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  }

  Status open(FilePtr file, bool enforce_limit) {
    file_ = std::move(file);
    png_byte signature[8];
    // These eight bytes are consumed here, which is why read_info tells libpng through
    // png_set_sig_bytes that the signature was already read.
    if (std::fread(signature, 1, sizeof signature, file_.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0)
      return format_error(kFormat, "Invalid PNG signature.");
    // this becomes the error pointer, which on_error uses to find the reader and store the
    // message.
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, on_error, on_warning);
    if (png_ == nullptr) return format_error(kFormat, "out of memory");
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return format_error(kFormat, "out of memory");
    if (!read_info()) return format_error(kFormat, error_);
    // Only the decoded frame is weighed against the limit here, and only when enforce_limit is
    // set.
    if (enforce_limit) return check_memory_limit(layout_);
    return success();
  }

  Status read_rows(std::uint8_t* out, std::uint32_t count) override {
    // passes_ is above 1 only for an interlaced image, as reported by png_set_interlace_handling.
    if (passes_ > 1) {
      // Interlaced rows are complete only after the last pass, so the whole image is read first.
      if (whole_.empty()) {
        auto whole = reserve_buffer("the interlaced picture", layout_.frame_bytes());
        if (!whole) return whole.failure();
        whole_ = std::move(*whole);
        if (!read_whole()) return format_error(kFormat, error_);
      }
      const std::size_t row_bytes = layout_.row_bytes();
      // next_row_ counts the rows already handed out, so calls for 8 rows at a time copy rows 0 to
      // 7, then 8 to 15.
      std::memcpy(out, whole_.data() + next_row_ * row_bytes, count * row_bytes);
      next_row_ += count;
      return success();
    }
    if (!read_sequential(out, count)) return format_error(kFormat, error_);
    return success();
  }

 private:
  static void on_error(png_structp png, png_const_charp message) {
    static_cast<PngReader*>(png_get_error_ptr(png))->error_ = message;
    // png_longjmp does not return: control resumes at the setjmp of the running helper, which then
    // returns false.
    png_longjmp(png, 1);
  }
  static void on_warning(png_structp, png_const_charp) {}

  // Palettes hold RGB colours; every other type is grey or RGB, with or without alpha.
  void keep_colour_profile(int color_type) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png_, info_, &name, &compression, &profile, &length) != 0)
      keep_icc_profile({profile, length},
                       (color_type & PNG_COLOR_MASK_COLOR) != 0 ? StoredColour::rgb : StoredColour::grey);
  }

  // The functions that call setjmp hold only trivially destructible locals.
  bool read_info() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_init_io(png_, file_.get());
    png_set_sig_bytes(png_, 8);
    png_read_info(png_, info_);
    const int color_type = png_get_color_type(png_, info_);
    const int bit_depth = png_get_bit_depth(png_, info_);
    keep_colour_profile(color_type);
    // Every transform is registered before png_read_update_info, so the layout read after it
    // reflects them. For example, a palette image with a tRNS chunk ends with 4 channels of 8
    // bits.
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
    // PNG stores 16-bit samples most significant byte first; png_set_swap reverses each pair.
    if (bit_depth == 16) png_set_swap(png_);
    passes_ = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    layout_.width = png_get_image_width(png_, info_);
    layout_.height = png_get_image_height(png_, info_);
    layout_.channels = png_get_channels(png_, info_);
    layout_.sample = png_get_bit_depth(png_, info_) == 16 ? SampleType::u16 : SampleType::u8;
    return true;
  }

  bool read_sequential(std::uint8_t* out, std::uint32_t count) {
    if (setjmp(png_jmpbuf(png_))) return false;
    const std::size_t row_bytes = layout_.row_bytes();
    for (std::uint32_t i = 0; i < count; ++i) png_read_row(png_, out + i * row_bytes, nullptr);
    return true;
  }

  bool read_whole() {
    if (setjmp(png_jmpbuf(png_))) return false;
    const std::size_t row_bytes = layout_.row_bytes();
    // Every pass reads each row into its place in whole_, and libpng fills in only that pass's
    // pixels, so the rows are complete only after the final pass.
    for (int pass = 0; pass < passes_; ++pass)
      for (std::uint32_t y = 0; y < layout_.height; ++y)
        png_read_row(png_, whole_.data() + y * row_bytes, nullptr);
    return true;
  }

  FilePtr file_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::string error_;
  int passes_ = 1;
  LargeBuffer whole_;
  std::uint32_t next_row_ = 0;
};

}  // namespace

// Returns either the open error, the format or limit error from PngReader::open, or a reader ready
// for read_rows.
Outcome<ImageReaderPtr> open_png_file(const std::filesystem::path& path, bool enforce_limit) {
  auto file = open_for_reading(path);
  if (!file) return file.failure();
  auto reader = std::make_unique<PngReader>();
  if (auto status = reader->open(std::move(*file), enforce_limit); !status) return status.failure();
  return ImageReaderPtr(std::move(reader));
}

}  // namespace zarvo
