// JPEG through libjpeg-turbo: grey stays grey, colour becomes RGB, CMYK is converted to RGB.
// jpeglib.h uses FILE and size_t without declaring them.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <optional>

#include "commands/image/format_readers.hpp"
#include "commands/image/reader_support.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kFormat = "Jpeg";

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void raise_jpeg_error(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}

// Real files hold a handful of scans (progressive encoders write about ten); libjpeg decodes every
// scan over the whole picture, so a file of thousands of tiny scans costs minutes. Its
// documentation recommends a progress monitor that stops the decoder past a limit.
constexpr int kMaxScans = 256;

// Called while libjpeg reads the scans, once an iMCU row: a file past the limit stops there.
void check_scan_count(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  std::snprintf(manager->message, sizeof manager->message, "the file holds more than %d scans", kMaxScans);
  std::longjmp(manager->jump, 1);
}

// The pieces of an embedded colour profile, gathered while libjpeg reads past the APP2 markers.
class ProfilePieces {
 public:
  // Room for the data of piece `number` of `count`, or null when the piece contradicts those seen
  // before (another count, a number out of range or seen twice) or the pieces outgrow the limit:
  // the file then has no profile, and the rest of its pieces are skipped unread.
  // Called from inside libjpeg, so no exception may leave it: memory that runs out breaks the profile.
  std::uint8_t* add(unsigned number, unsigned count, std::size_t size) noexcept {
    if (broken_) return nullptr;
    const bool fits = number >= 1 && number <= count && (pieces_.empty() || pieces_.size() == count) &&
                      size <= kProfileByteLimit - total_;
    try {
      if (fits && pieces_.empty()) pieces_.resize(count);
      if (fits && !pieces_[number - 1]) {
        pieces_[number - 1].emplace(size);
        total_ += size;
        return pieces_[number - 1]->data();
      }
    } catch (const std::bad_alloc&) {
    }
    broken_ = true;
    pieces_.clear();
    return nullptr;
  }

  // The pieces joined in their numbers' order, or nothing when one is missing.
  std::vector<std::uint8_t> joined() const {
    std::vector<std::uint8_t> profile;
    if (broken_ || std::any_of(pieces_.begin(), pieces_.end(), [](const auto& piece) { return !piece; }))
      return profile;
    profile.reserve(total_);
    for (const auto& piece : pieces_) profile.insert(profile.end(), piece->begin(), piece->end());
    return profile;
  }

 private:
  std::vector<std::optional<std::vector<std::uint8_t>>> pieces_;
  std::size_t total_ = 0;
  bool broken_ = false;
};

// Reads the next `count` bytes of the marker into `out`. The file and memory sources never
// suspend: at the end of the data they raise the end-of-file warning, which fails the decode.
bool read_marker_bytes(j_decompress_ptr cinfo, std::uint8_t* out, std::size_t count) {
  jpeg_source_mgr* source = cinfo->src;
  while (count > 0) {
    if (source->bytes_in_buffer == 0 && !(*source->fill_input_buffer)(cinfo)) return false;
    const std::size_t taken = std::min(count, source->bytes_in_buffer);
    std::memcpy(out, source->next_input_byte, taken);
    source->next_input_byte += taken;
    source->bytes_in_buffer -= taken;
    out += taken;
    count -= taken;
  }
  return true;
}

// libjpeg's handler for APP2 markers. Only a marker that starts with the colour profile's signature
// is kept; every other (FlashPix data, for one) is skipped as it is read, so a file's markers cost
// no memory beyond the profile's bound.
boolean keep_profile_piece(j_decompress_ptr cinfo) {
  constexpr unsigned char kSignature[] = "ICC_PROFILE";  // with its terminating zero, 12 bytes
  constexpr std::size_t kHead = sizeof kSignature + 2;   // then the piece's number and the count
  std::uint8_t length[2];
  if (!read_marker_bytes(cinfo, length, 2)) return FALSE;
  std::size_t remaining = std::size_t{length[0]} << 8 | length[1];
  remaining = remaining < 2 ? 0 : remaining - 2;  // the length counts its own two bytes
  std::uint8_t head[kHead];
  if (remaining >= kHead) {
    if (!read_marker_bytes(cinfo, head, kHead)) return FALSE;
    remaining -= kHead;
    if (std::memcmp(head, kSignature, sizeof kSignature) == 0) {
      auto& pieces = *static_cast<ProfilePieces*>(cinfo->client_data);
      if (std::uint8_t* piece = pieces.add(head[kHead - 2], head[kHead - 1], remaining))
        return read_marker_bytes(cinfo, piece, remaining) ? TRUE : FALSE;
    }
  }
  if (remaining > 0) (*cinfo->src->skip_input_data)(cinfo, static_cast<long>(remaining));
  return TRUE;
}

// libjpeg only warns about a file that ends early and fills the rest with grey; a truncated file
// must fail instead of yielding a half-grey picture. Other warnings are recoverable and ignored.
void on_jpeg_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) raise_jpeg_error(cinfo);
}

class JpegReader final : public ImageReader {
 public:
  JpegReader() {
    cinfo_.err = jpeg_std_error(&errors_.base);
    errors_.base.error_exit = raise_jpeg_error;
    errors_.base.emit_message = on_jpeg_message;
    errors_.message[0] = '\0';
    jpeg_create_decompress(&cinfo_);
    progress_.progress_monitor = check_scan_count;
    cinfo_.progress = &progress_;
    // A backstop behind the count made from the header: libjpeg's own whole-picture arrays may
    // not grow past the picture limit either.
    cinfo_.mem->max_memory_to_use = static_cast<long>(kDecodeMemoryLimit);
  }
  ~JpegReader() override { jpeg_destroy_decompress(&cinfo_); }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  Status open_file(FilePtr file, bool enforce_limit, std::uint32_t short_side) {
    file_ = std::move(file);
    if (!setup_file_source()) return format_error(kFormat, errors_.message);
    return read_header(enforce_limit, short_side);
  }

  Status open_memory(std::vector<std::uint8_t> bytes, bool enforce_limit, std::uint32_t short_side) {
    bytes_ = std::move(bytes);
    if (!setup_memory_source()) return format_error(kFormat, errors_.message);
    return read_header(enforce_limit, short_side);
  }

  ImageSize stored_size() const override { return {cinfo_.image_width, cinfo_.image_height}; }

  Status read_rows(std::uint8_t* out, std::uint32_t count) override {
    if (!started_) {
      if (!start()) return format_error(kFormat, errors_.message);
      started_ = true;
    }
    if (!scan(out, count)) return format_error(kFormat, errors_.message);
    return success();
  }

 private:
  // The functions that call setjmp hold only trivially destructible locals, so the jump back out of
  // libjpeg skips no destructor.
  bool setup_file_source() {
    if (setjmp(errors_.jump)) return false;
    jpeg_stdio_src(&cinfo_, file_.get());
    return true;
  }

  bool setup_memory_source() {
    if (setjmp(errors_.jump)) return false;
    jpeg_mem_src(&cinfo_, bytes_.data(), static_cast<unsigned long>(bytes_.size()));
    return true;
  }

  bool header() {
    if (setjmp(errors_.jump)) return false;
    // The profile arrives in APP2 markers, which libjpeg skips unless told to keep them.
    cinfo_.client_data = &profile_pieces_;
    jpeg_set_marker_processor(&cinfo_, JPEG_APP0 + 2, keep_profile_piece);
    jpeg_read_header(&cinfo_, TRUE);
    switch (cinfo_.jpeg_color_space) {
      case JCS_GRAYSCALE:
        cinfo_.out_color_space = JCS_GRAYSCALE;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        cinfo_.out_color_space = JCS_CMYK;
        cmyk_ = true;
        break;
      default:
        cinfo_.out_color_space = JCS_RGB;
        break;
    }
    decoder_bytes_ = decoder_buffers();
    return true;
  }

  // What libjpeg allocates for the picture beyond a few rows, as its memory manager will ask for
  // it: each component's strip of IDCT and upsampling rows (three row groups with context), and
  // for a progressive or multi-scan file each component's whole-picture array of coefficients,
  // 64 of two bytes a block, its sides padded to the component's sampling factors. Called after
  // the header, when the components' block counts are known.
  unsigned __int128 decoder_buffers() {
    const bool whole_picture = jpeg_has_multiple_scans(&cinfo_);
    unsigned __int128 bytes = 0;
    for (int i = 0; i < cinfo_.num_components; ++i) {
      const jpeg_component_info& component = cinfo_.comp_info[i];
      const auto h = static_cast<unsigned>(component.h_samp_factor);
      const auto v = static_cast<unsigned>(component.v_samp_factor);
      const unsigned __int128 columns = (component.width_in_blocks + h - 1) / h * h;
      const unsigned __int128 rows = (component.height_in_blocks + v - 1) / v * v;
      bytes += columns * DCTSIZE * static_cast<unsigned>(cinfo_.max_v_samp_factor) * DCTSIZE * 3;
      if (whole_picture) bytes += columns * rows * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
  }

  // The smallest of the decoder's scales, in eighths, whose shorter side is still at least
  // `short_side`: the inverse DCT then drops the detail a reduction would filter away anyway.
  bool reduce(std::uint32_t short_side) {
    if (setjmp(errors_.jump)) return false;
    const std::uint64_t stored = std::min(cinfo_.image_width, cinfo_.image_height);
    unsigned eighths = 1;
    while (eighths < 8 && (stored * eighths + 7) / 8 < short_side) ++eighths;
    cinfo_.scale_num = eighths;
    cinfo_.scale_denom = 8;
    jpeg_calc_output_dimensions(&cinfo_);
    return true;
  }

  StoredColour stored_colour() const {
    if (cmyk_) return StoredColour::cmyk;
    return cinfo_.out_color_space == JCS_GRAYSCALE ? StoredColour::grey : StoredColour::rgb;
  }

  Status read_header(bool enforce_limit, std::uint32_t short_side) {
    if (!header()) return format_error(kFormat, errors_.message);
    keep_icc_profile(profile_pieces_.joined(), stored_colour());
    profile_pieces_ = ProfilePieces();
    layout_.width = cinfo_.image_width;
    layout_.height = cinfo_.image_height;
    layout_.channels = cinfo_.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    layout_.sample = SampleType::u8;
    // The limit holds for the stored size even when the picture is reduced: a progressive file
    // keeps all its coefficients in memory at full size, whatever the scale.
    if (enforce_limit) {
      if (auto status = check_memory_limit(layout_, decoder_bytes_); !status) return status;
    }
    if (short_side == 0) return success();
    if (!reduce(short_side)) return format_error(kFormat, errors_.message);
    layout_.width = cinfo_.output_width;
    layout_.height = cinfo_.output_height;
    return success();
  }

  bool start() {
    if (setjmp(errors_.jump)) return false;
    jpeg_start_decompress(&cinfo_);
    return true;
  }

  bool scan(std::uint8_t* out, std::uint32_t count) {
    if (setjmp(errors_.jump)) return false;
    const std::size_t row_bytes = layout_.row_bytes();
    if (cmyk_ && cmyk_row_.size() < std::size_t{layout_.width} * 4)
      cmyk_row_.resize(std::size_t{layout_.width} * 4);
    for (std::uint32_t done = 0; done < count;) {
      if (cmyk_) {
        JSAMPROW row = cmyk_row_.data();
        jpeg_read_scanlines(&cinfo_, &row, 1);
        cmyk_to_rgb(cmyk_row_.data(), out + done * row_bytes);
        ++done;
        continue;
      }
      JSAMPROW rows[16];
      const std::uint32_t batch = std::min<std::uint32_t>(count - done, 16);
      for (std::uint32_t i = 0; i < batch; ++i) rows[i] = out + (done + i) * row_bytes;
      done += jpeg_read_scanlines(&cinfo_, rows, batch);
    }
    return true;
  }

  // Adobe writes CMYK inverted (0 is full ink); others store it plainly.
  void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb) const {
    const bool inverted = cinfo_.saw_Adobe_marker;
    for (std::uint32_t x = 0; x < layout_.width; ++x, cmyk += 4, rgb += 3) {
      const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
      for (int c = 0; c < 3; ++c) {
        const unsigned v = inverted ? cmyk[c] : 255u - cmyk[c];
        rgb[c] = static_cast<std::uint8_t>((v * k + 127) / 255);
      }
    }
  }

  jpeg_decompress_struct cinfo_{};
  JpegErrorManager errors_{};
  jpeg_progress_mgr progress_{};
  unsigned __int128 decoder_bytes_ = 0;
  FilePtr file_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> cmyk_row_;
  ProfilePieces profile_pieces_;
  bool cmyk_ = false;
  bool started_ = false;
};

}  // namespace

Outcome<ImageReaderPtr> open_jpeg_file(const std::filesystem::path& path, bool enforce_limit,
                                       std::uint32_t short_side) {
  auto file = open_for_reading(path);
  if (!file) return file.failure();
  auto reader = std::make_unique<JpegReader>();
  if (auto status = reader->open_file(std::move(*file), enforce_limit, short_side); !status)
    return status.failure();
  return ImageReaderPtr(std::move(reader));
}

Outcome<ImageReaderPtr> open_jpeg_memory(std::vector<std::uint8_t> bytes, bool enforce_limit,
                                         std::uint32_t short_side) {
  auto reader = std::make_unique<JpegReader>();
  if (auto status = reader->open_memory(std::move(bytes), enforce_limit, short_side); !status)
    return status.failure();
  return ImageReaderPtr(std::move(reader));
}

}  // namespace zarvo
