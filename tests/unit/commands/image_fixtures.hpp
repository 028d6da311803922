/*
 * Builds test pictures by driving libjpeg, libpng, libtiff and libwebp directly, and assembles a
 * few PNG byte streams by hand. make_pixels and solid produce interleaved 8-bit buffers that the
 * encoders consume row by row. The hand-built PNG paths share png_chunk, be32 and crc32, which
 * frame each chunk as a big-endian length, type, data and checksum. make_apng reparses finished
 * PNGs with the same framing to splice them into an animation.
 */
#pragma once
// Small pictures written with the codec libraries themselves, for the decoder and command tests.

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "unit/temp_dir.hpp"

namespace zarvo::fixtures {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string rather than an error.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete on return.
inline void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Interleaved 8-bit samples of a width x height picture, filled by f(x, y, channel).
template <class F>
std::vector<std::uint8_t> make_pixels(std::uint32_t width, std::uint32_t height, int channels, F f) {
  // Widening to size_t before multiplying keeps large width x height x channels products from
  // overflowing 32 bits.
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * channels);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        pixels[(std::size_t{y} * width + x) * channels + c] = static_cast<std::uint8_t>(f(x, y, c));
  return pixels;
}

inline std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height,
                                       std::vector<std::uint8_t> colour) {
  // The colour's length sets the channel count: {90, 120, 150} gives a 3-channel picture.
  return make_pixels(width, height, static_cast<int>(colour.size()),
                     [&](auto, auto, int c) { return colour[c]; });
}

// Baseline JPEG with 1, 3 or 4 (CMYK) components; `subsample` gives 4:2:0 chroma. `write_markers`, when
// given, writes markers of its own after the header (jpeg_write_marker and the like).
inline std::string encode_jpeg(std::uint32_t width, std::uint32_t height, int channels,
                               const std::uint8_t* pixels, int quality = 95, bool subsample = false,
                               const std::function<void(jpeg_compress_struct&)>& write_markers = {}) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows the output buffer itself; it is copied into a string and released
  // with std::free after compression finishes.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = channels;
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_CMYK : JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the colour space must be set first, and quality is
  // applied after the defaults so it is not reset.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // libjpeg samples the first component 2x2 by default, which gives 4:2:0; setting all three to
  // 1x1 gives full-resolution chroma instead.
  if (channels == 3 && !subsample)
    for (int c = 0; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  // Markers may only be written after jpeg_start_compress and before the first scanline, which is
  // why the callback runs here.
  if (write_markers) write_markers(cinfo);
  while (cinfo.next_scanline < height) {
    // libjpeg takes non-const rows, hence the cast; rows are fed one at a time from the caller's
    // buffer.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + std::size_t{cinfo.next_scanline} * width * channels);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

inline void write_jpeg(const fs::path& path, std::uint32_t width, std::uint32_t height, int channels,
                       const std::vector<std::uint8_t>& pixels, int quality = 95) {
  write_bytes(path, encode_jpeg(width, height, channels, pixels.data(), quality));
}

// PNG with 1 to 4 channels; 16-bit samples are given in host order.
inline void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height, int channels,
                      int bit_depth, const void* samples, bool interlaced = false) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  // Indexed by channels - 1, so channels must be 1 to 4.
  static constexpr int kTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                   PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, width, height, bit_depth, kTypes[channels - 1],
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // png_set_swap makes libpng byte-swap each 16-bit sample on output, since PNG stores samples
  // big-endian.
  if (bit_depth == 16) png_set_swap(png);
  // For example, 10 pixels of 3 channels at 16 bits give 10 * 3 * 2 = 60 bytes a row.
  const std::size_t row_bytes = std::size_t{width} * channels * (bit_depth / 8);
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(static_cast<const png_byte*>(samples) + y * row_bytes);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// TIFF with 1 to 4 channels of 8- or 16-bit integers or 32-bit floats, in strips of `rows_per_strip`.
inline void write_tiff(const fs::path& path, std::uint32_t width, std::uint32_t height, int channels,
                       int bits, bool floating, const void* samples, std::uint32_t rows_per_strip = 7) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, floating ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  // For two or four channels the last is declared unassociated alpha, so readers treat the colour
  // as not premultiplied.
  if (channels == 2 || channels == 4) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // bits / 8 gives the bytes per sample: 4 for 32-bit floats, 2 for 16-bit integers.
  const std::size_t row_bytes = std::size_t{width} * channels * (bits / 8);
  // Scanlines are written in order from row 0, as libtiff requires for compressed strips.
  for (std::uint32_t y = 0; y < height; ++y)
    TIFFWriteScanline(
        tiff, const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(samples) + y * row_bytes), y, 0);
  TIFFClose(tiff);
}

// Lossless WebP, so decoded pixels are exact.
inline void write_webp_lossless(const fs::path& path, std::uint32_t width, std::uint32_t height, int channels,
                                const std::vector<std::uint8_t>& pixels) {
  std::uint8_t* out = nullptr;
  // The stride is width times 3 or 4 bytes; any channel count other than 4 is encoded as RGB.
  const std::size_t size =
      channels == 4 ? WebPEncodeLosslessRGBA(pixels.data(), static_cast<int>(width), static_cast<int>(height),
                                             static_cast<int>(width * 4), &out)
                    : WebPEncodeLosslessRGB(pixels.data(), static_cast<int>(width), static_cast<int>(height),
                                            static_cast<int>(width * 3), &out);
  write_bytes(path, std::string_view(reinterpret_cast<char*>(out), size));
  WebPFree(out);
}

// A lossless animation whose frames are solid RGBA colours.
inline void write_animated_webp(const fs::path& path, std::uint32_t width, std::uint32_t height,
                                const std::vector<std::vector<std::uint8_t>>& colours) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(static_cast<int>(width), static_cast<int>(height), &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  // Frames are stamped 100 ms apart.
  int timestamp = 0;
  for (const auto& colour : colours) {
    const std::vector<std::uint8_t> pixels = solid(width, height, colour);
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    WebPPictureImportRGBA(&picture, pixels.data(), static_cast<int>(width * 4));
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  // Adding a null picture ends the animation, and its timestamp sets the last frame's duration.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  write_bytes(path, std::string_view(reinterpret_cast<const char*>(data.bytes), data.size));
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
}

inline std::uint32_t crc32(std::string_view bytes) {
  // The reflected CRC-32 that PNG chunks use; 0u - (crc & 1u) is all ones when the low bit is set,
  // so the polynomial is applied without a branch.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The length counts the data only, while the checksum covers the type and data but not the length.
inline std::string png_chunk(std::string_view type, std::string_view data) {
  std::string chunk;
  const auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((v >> shift) & 0xFF);
  };
  put32(static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type) + std::string(data);
  chunk += body;
  put32(crc32(body));
  return chunk;
}

// Most significant byte first, as PNG and APNG fields require.
inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A PNG signature and IHDR claiming width x height RGBA, followed by a token of image data: a
// decompression bomb's header, for the memory limit.
inline std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  // IHDR's 13 bytes: width, height, bit depth 8, colour type 6 (RGBA), then zero compression,
  // filter and interlace; 100000 x 100000 would decode to 40,000,000,000 bytes.
  std::string ihdr = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
         png_chunk("IDAT", std::string("\x78\x9c", 2)) + png_chunk("IEND", "");
}

// Turns a PNG into an APNG of two frames: the default image (the PNG's own IDAT, frame 0) and a
// second frame in fdAT made from `second_png`'s image data.
inline std::string make_apng(const std::string& first_png, const std::string& second_png, std::uint32_t width,
                             std::uint32_t height) {
  // Walks chunks from just after the 8-byte signature, 12 bytes of framing plus the data length
  // each; checksums are not checked, and the walk stops when fewer than 12 bytes remain.
  const auto chunks = [](const std::string& png) {
    std::vector<std::pair<std::string, std::string>> list;
    for (std::size_t at = 8; at + 12 <= png.size();) {
      const std::uint32_t length =
          (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
          (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint8_t(png[at + 3]);
      list.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, length));
      at += 12 + length;
    }
    return list;
  };
  // Both frames cover the full width x height at offset 0,0, with the same fixed timing and
  // disposal bytes.
  const auto fctl = [&](std::uint32_t sequence) {
    return be32(sequence) + be32(width) + be32(height) + be32(0) + be32(0) + std::string{0, 1, 0, 10, 0, 0};
  };
  std::string out(first_png.substr(0, 8));
  std::uint32_t sequence = 0;
  for (const auto& [type, data] : chunks(first_png)) {
    // The animation control and frame 0's fcTL go in just before the first IDAT only, so the PNG's
    // own image becomes the first frame; acTL announces 2 frames.
    if (type == "IDAT" && sequence == 0) {
      out += png_chunk("acTL", be32(2) + be32(0));
      out += png_chunk("fcTL", fctl(sequence++));
    }
    // The second frame goes before IEND: its fcTL, then each IDAT of second_png rewrapped as fdAT.
    // One sequence counter runs through fcTL and fdAT alike (0, 1, 2, ...). second_png's header is
    // dropped, so it must share the first PNG's size and format.
    if (type == "IEND") {
      out += png_chunk("fcTL", fctl(sequence++));
      for (const auto& [second_type, second_data] : chunks(second_png))
        if (second_type == "IDAT") out += png_chunk("fdAT", be32(sequence++) + second_data);
    }
    out += png_chunk(type, data);
  }
  return out;
}

}  // namespace zarvo::fixtures
