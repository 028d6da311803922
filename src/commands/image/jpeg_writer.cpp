/*
 * Encodes 8-bit RGB rows into a JPEG held in memory through libjpeg, and turns libjpeg's fatal
 * errors into returned failures. `start` builds a heap `State` that owns the compressor, an error
 * manager whose `error_exit` longjmps back with libjpeg's formatted message, and a destination
 * manager that writes into a `LargeBuffer` and doubles it when full. `begin`, `scan` and `end`
 * each set the jump point before calling libjpeg, so a failure inside any of them returns false.
 * The caller then reports the stored message. Calls go in this order: `start`, `write_rows` until
 * every row is in, `finish`, then `bytes`.
 */
#include "commands/image/jpeg_writer.hpp"

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>

namespace zarvo {

// Held through a pointer so that the addresses stored in `cinfo.client_data` and `cinfo.dest` stay
// valid for as long as the writer lives.
struct JpegWriter::State {
  jpeg_compress_struct cinfo{};
  // `base` must stay the first member: `raise_error` casts the `jpeg_error_mgr` pointer in
  // `cinfo->err` back to `Errors`.
  struct Errors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
  } errors{};
  jpeg_destination_mgr destination{};
  LargeBuffer buffer;
  // Bytes of the buffer holding encoded output; set only by `term_destination`, so it stays 0
  // until `finish` succeeds.
  std::size_t used = 0;
  std::uint32_t width = 0;
  // Set once `jpeg_create_compress` has run, so the destructor frees only a compressor that
  // exists.
  bool created = false;

  ~State() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

namespace {

using State = JpegWriter::State;

State& state_of(j_compress_ptr cinfo) { return *static_cast<State*>(cinfo->client_data); }

// Replaces libjpeg's default exit: the message is formatted into `errors->message` first, then
// control jumps to the `setjmp` in `begin`, `scan` or `end`.
[[noreturn]] void raise_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<State::Errors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// libjpeg's warnings and trace messages are dropped.
void ignore_message(j_common_ptr, int) {}

// The encoded file grows in one buffer whose untouched pages cost nothing, so it starts large.
void init_destination(j_compress_ptr cinfo) {
  State& state = state_of(cinfo);
  state.destination.next_output_byte = state.buffer.data();
  state.destination.free_in_buffer = state.buffer.size();
}

// Called when the whole buffer is full. Growing copies the bytes written so far, and output
// resumes at the old end. For example, a full 4 MiB buffer becomes 8 MiB, the next byte goes at
// offset 4 MiB, and 4 MiB is free. Returning TRUE tells libjpeg that output did not suspend.
boolean empty_output_buffer(j_compress_ptr cinfo) {
  State& state = state_of(cinfo);
  const std::size_t full = state.buffer.size();
  // A refused mapping goes through `raise_error` like any libjpeg error.
  if (!state.buffer.grow(full * 2)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  state.destination.next_output_byte = state.buffer.data() + full;
  state.destination.free_in_buffer = state.buffer.size() - full;
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  State& state = state_of(cinfo);
  // Everything before the untouched tail is the file.
  state.used = state.buffer.size() - state.destination.free_in_buffer;
}

// The functions that call setjmp hold only trivially destructible locals.
bool begin(State& state, std::uint32_t height, int quality, std::span<const std::uint8_t> icc_profile,
           std::span<const std::uint8_t> exif, JfifDensity density) {
  // A jump from `raise_error` lands here with 1 and turns the error into false.
  if (setjmp(state.errors.jump)) return false;
  jpeg_compress_struct& cinfo = state.cinfo;
  cinfo.image_width = state.width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // `jpeg_set_defaults` reads `in_color_space`, so that must be set first. The assignments after
  // it override its choices.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.write_JFIF_header = TRUE;
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  cinfo.density_unit = density.unit;
  cinfo.X_density = density.x;
  cinfo.Y_density = density.y;
  cinfo.write_Adobe_marker = FALSE;
  cinfo.optimize_coding = FALSE;
  cinfo.restart_interval = 0;
  cinfo.restart_in_rows = 0;
  cinfo.dct_method = JDCT_ISLOW;
  // Overrides the default 2 x 2 luma sampling, so no component is subsampled.
  for (int c = 0; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  // The JFIF header is written here. libjpeg takes extra markers only between this call and the
  // first scanline, which puts EXIF right after JFIF.
  jpeg_start_compress(&cinfo, TRUE);
  if (!exif.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned int>(exif.size()));
  if (!icc_profile.empty())
    jpeg_write_icc_profile(&cinfo, icc_profile.data(), static_cast<unsigned int>(icc_profile.size()));
  return true;
}

bool scan(State& state, const std::uint8_t* rgb, std::uint32_t count) {
  if (setjmp(state.errors.jump)) return false;
  const std::size_t row_bytes = std::size_t{state.width} * 3;
  JSAMPROW rows[16];
  for (std::uint32_t done = 0; done < count;) {
    // At most 16 row pointers per call: 40 rows go in as 16, 16 and 8.
    const std::uint32_t batch = std::min<std::uint32_t>(count - done, 16);
    for (std::uint32_t i = 0; i < batch; ++i) rows[i] = const_cast<JSAMPROW>(rgb + (done + i) * row_bytes);
    // Advances by the rows libjpeg accepted; any rest is passed again.
    done += jpeg_write_scanlines(&state.cinfo, rows, batch);
  }
  return true;
}

bool end(State& state) {
  if (setjmp(state.errors.jump)) return false;
  // Flushes the last data and calls `term_destination`, which sets `used`.
  jpeg_finish_compress(&state.cinfo);
  return true;
}

}  // namespace

JpegWriter::JpegWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
JpegWriter::~JpegWriter() = default;

Outcome<std::unique_ptr<JpegWriter>> JpegWriter::start(std::uint32_t width, std::uint32_t height, int quality,
                                                       std::span<const std::uint8_t> icc_profile,
                                                       std::span<const std::uint8_t> exif,
                                                       JfifDensity density) {
  auto state = std::make_unique<State>();
  // libjpeg needs the error manager in place before `jpeg_create_compress`.
  state->cinfo.err = jpeg_std_error(&state->errors.base);
  state->errors.base.error_exit = raise_error;
  state->errors.base.emit_message = ignore_message;
  jpeg_create_compress(&state->cinfo);
  state->created = true;
  state->cinfo.client_data = state.get();
  state->width = width;
  // About twice what a photograph needs at this quality; only the written pages are touched.
  state->buffer = LargeBuffer(std::size_t{width} * height * 3 / 2 + (std::size_t{1} << 20));
  // For 4000 x 3000 pixels the reservation is 18,000,000 + 1,048,576 bytes. An empty buffer means
  // the mapping was refused.
  if (state->buffer.empty()) return fail("out of memory");
  state->destination.init_destination = init_destination;
  state->destination.empty_output_buffer = empty_output_buffer;
  state->destination.term_destination = term_destination;
  state->cinfo.dest = &state->destination;
  // On failure, `state` is destroyed on return, which also destroys the compressor.
  if (!begin(*state, height, quality, icc_profile, exif, density)) return fail(state->errors.message);
  // The constructor is private, hence `new` instead of `make_unique`.
  return std::unique_ptr<JpegWriter>(new JpegWriter(std::move(state)));
}

Status JpegWriter::write_rows(const std::uint8_t* rgb, std::uint32_t count) {
  if (!scan(*state_, rgb, count)) return fail(state_->errors.message);
  return success();
}

Status JpegWriter::finish() {
  if (!end(*state_)) return fail(state_->errors.message);
  return success();
}

std::string_view JpegWriter::bytes() const {
  // Empty until `finish` has succeeded, since `used` is 0 before then.
  return {reinterpret_cast<const char*>(state_->buffer.data()), state_->used};
}

}  // namespace zarvo
