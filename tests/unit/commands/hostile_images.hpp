#pragma once
// Generators of hostile image files, each named for the attack it carries. They are built by the
// tests that use them (nothing large is committed) and are a few dozen bytes each.

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zarvo::hostile {

using Bytes = std::vector<std::uint8_t>;

inline void put_be32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void put_le16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_le32(Bytes& b, std::uint32_t v) {
  put_le16(b, static_cast<std::uint16_t>(v));
  put_le16(b, static_cast<std::uint16_t>(v >> 16));
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void put_png_chunk(Bytes& png, const char* type, const Bytes& data) {
  put_be32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put_be32(png, crc32(png.data() + start, png.size() - start));
}

// Decompression bomb: a PNG of 8-bit RGBA (or the PNG colour type given) whose header claims
// width x height pixels while its one IDAT holds a single filter byte. Every chunk's CRC is right,
// so only the size gives it away.
inline Bytes png_claiming(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type = 6) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {8, colour_type, 0, 0, 0});  // depth 8, deflate, adaptive filter, no interlace
  put_png_chunk(png, "IHDR", header);
  // A zlib stream with one stored block of one zero byte and its Adler-32.
  put_png_chunk(png, "IDAT", {0x78, 0x01, 0x01, 0x01, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x01});
  put_png_chunk(png, "IEND", {});
  return png;
}

struct TiffField {
  std::uint16_t tag, type;  // type 3 SHORT or 4 LONG, one value each
  std::uint32_t value;
};
inline constexpr std::uint16_t kTiffShort = 3, kTiffLong = 4;
inline constexpr std::uint32_t kTiffDataOffset = 512;  // where the image data starts

// A little-endian TIFF of one directory holding `fields` (sorted by tag), then `data_size` zero
// bytes at kTiffDataOffset.
inline Bytes tiff_of(const std::vector<TiffField>& fields, std::uint32_t data_size) {
  Bytes tiff = {'I', 'I', 42, 0};
  put_le32(tiff, 8);
  put_le16(tiff, static_cast<std::uint16_t>(fields.size()));
  for (const TiffField& f : fields) {
    put_le16(tiff, f.tag);
    put_le16(tiff, f.type);
    put_le32(tiff, 1);
    if (f.type == kTiffShort) {
      put_le16(tiff, static_cast<std::uint16_t>(f.value));
      put_le16(tiff, 0);
    } else {
      put_le32(tiff, f.value);
    }
  }
  put_le32(tiff, 0);  // no further directory
  tiff.resize(kTiffDataOffset + data_size, 0);
  return tiff;
}

// Decompression bomb: a grey TIFF whose one strip claims width x height pixels and holds 16 bytes.
inline Bytes tiff_claiming(std::uint32_t width, std::uint32_t height) {
  return tiff_of({{256, kTiffLong, width},
                  {257, kTiffLong, height},
                  {258, kTiffShort, 8},
                  {259, kTiffShort, 1},
                  {262, kTiffShort, 1},
                  {273, kTiffLong, kTiffDataOffset},
                  {277, kTiffShort, 1},
                  {278, kTiffLong, height},
                  {279, kTiffLong, 16}},
                 16);
}

// Stored-layout bomb: a 64488 x 561 deflated grey TIFF with 257 samples per pixel. Delivered as
// RGBA it needs 145 MB, within the limit, but one strip as stored needs 9.3 GB. Found by fuzzing.
inline Bytes tiff_with_wide_pixels() {
  return tiff_of({{256, kTiffShort, 64488},
                  {257, kTiffShort, 561},
                  {258, kTiffShort, 8},
                  {259, kTiffShort, 8},
                  {262, kTiffShort, 1},
                  {273, kTiffLong, kTiffDataOffset},
                  {277, kTiffShort, 257},
                  {278, kTiffShort, 1024},
                  {279, kTiffLong, 64}},
                 64);
}

// Stored-layout bomb: a 16 x 16 RGB TIFF in one tile of 32768 x 32768 pixels (3 GiB).
inline Bytes tiff_with_huge_tile() {
  return tiff_of({{256, kTiffShort, 16},
                  {257, kTiffShort, 16},
                  {258, kTiffShort, 8},
                  {259, kTiffShort, 1},
                  {262, kTiffShort, 2},
                  {277, kTiffShort, 3},
                  {322, kTiffLong, 32768},
                  {323, kTiffLong, 32768},
                  {324, kTiffLong, kTiffDataOffset},
                  {325, kTiffLong, 768}},
                 768);
}

// Decompression bomb: a lossless WebP (VP8L) whose header claims width x height pixels with alpha
// (each side at most 16384) and whose bitstream is eight zero bytes.
inline Bytes webp_claiming(std::uint32_t width, std::uint32_t height) {
  Bytes chunk = {0x2F};  // the VP8L signature
  const std::uint32_t bits = (width - 1) | ((height - 1) << 14) | (1u << 28);
  put_le32(chunk, bits);
  chunk.resize(chunk.size() + 8, 0);
  Bytes webp = {'R', 'I', 'F', 'F'};
  put_le32(webp, static_cast<std::uint32_t>(4 + 8 + chunk.size()));
  webp.insert(webp.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
  put_le32(webp, static_cast<std::uint32_t>(chunk.size()));
  webp.insert(webp.end(), chunk.begin(), chunk.end());
  return webp;
}

inline void put_le24(Bytes& b, std::uint32_t v) {
  put_le16(b, static_cast<std::uint16_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 16));
}

// Decompression bomb: an animation whose canvas claims width x height pixels (each side at most
// 2^24) while its one frame is a 1 x 1 lossless red pixel at (x, y), both even: 92 bytes.
inline Bytes webp_animation_claiming(std::uint32_t width, std::uint32_t height, std::uint32_t x = 0,
                                     std::uint32_t y = 0) {
  const Bytes pixel = {'V',  'P',  '8',  'L',  15,   0,    0,    0,    0x2F, 0x00, 0x00, 0x00,
                       0x00, 0x07, 0x10, 0xFD, 0x8F, 0xFE, 0x07, 0x22, 0xA2, 0xFF, 0x01, 0x00};
  Bytes body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x12, 0, 0, 0};  // animation and alpha
  put_le24(body, width - 1);
  put_le24(body, height - 1);
  body.insert(body.end(), {'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  body.insert(body.end(), {'A', 'N', 'M', 'F'});
  put_le32(body, static_cast<std::uint32_t>(16 + pixel.size()));
  put_le24(body, x / 2);  // offsets are stored halved
  put_le24(body, y / 2);
  put_le24(body, 0);  // width and height, less one
  put_le24(body, 0);
  put_le24(body, 100);  // duration
  body.push_back(0);    // blend, keep
  body.insert(body.end(), pixel.begin(), pixel.end());
  Bytes webp = {'R', 'I', 'F', 'F'};
  put_le32(webp, static_cast<std::uint32_t>(body.size()));
  webp.insert(webp.end(), body.begin(), body.end());
  return webp;
}

// A flat picture of `side` x `side` pixels as a JPEG of `components` (1 grey, 3 YCbCr, 4 CMYK), all
// at full sampling, coded in the scans given (libjpeg's scan script: progressive or several
// sequential scans), or in one interleaved baseline scan when none are given.
inline Bytes jpeg_of(int components, std::vector<jpeg_scan_info> scans = {}, std::uint32_t side = 8) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = side;
  cinfo.image_height = side;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  if (!scans.empty()) {
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(std::size_t{side} * static_cast<std::size_t>(components), 0x80);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.next_scanline < side) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  Bytes jpeg(out, out + out_size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return jpeg;
}

// Rewrites the frame header (baseline, extended or progressive) to claim width x height pixels;
// the scans still hold the few blocks they were coded with.
inline Bytes claiming_size(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xC2) {  // length, precision, height, width
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

// Decompression bomb: a real 8 x 8 baseline JPEG whose frame header was rewritten to claim
// width x height pixels (each side at most 65535); its scan still holds one 8 x 8 block.
inline Bytes jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  return claiming_size(jpeg_of(3), width, height);
}

// Coefficient bomb: a progressive CMYK JPEG claiming width x height pixels whose only scan holds the
// DC coefficients. Its RGB frame may fit the limit, but libjpeg keeps every component's
// coefficients for the whole picture, two bytes each: 8 bytes a pixel.
inline Bytes progressive_cmyk_dc_only(std::uint16_t width, std::uint16_t height) {
  return claiming_size(jpeg_of(4, {{4, {0, 1, 2, 3}, 0, 0, 0, 0}}), width, height);
}

// Coefficient bomb without progression: a colour JPEG claiming width x height pixels that codes each
// component in a scan of its own, which makes libjpeg buffer all coefficients as well.
inline Bytes sequential_scan_per_component(std::uint16_t width, std::uint16_t height) {
  return claiming_size(jpeg_of(3, {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}}),
                       width, height);
}

// Scan flood: a flat grey progressive JPEG of side x side pixels whose AC scan (an end-of-band run
// over the whole picture, a few dozen bytes with its Huffman table) is repeated until the file
// holds `scans` scans. libjpeg only warns about a scan that sends coefficients again and decodes
// each one over the whole picture.
inline Bytes jpeg_with_scans(std::uint32_t scans, std::uint32_t side = 64) {
  const Bytes jpeg = jpeg_of(1, {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}}, side);
  // The last scan with the table written before it: from the DHT after the first scan to EOI.
  std::size_t first_sos = 0, last_unit = 0;
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF) continue;
    if (jpeg[i + 1] == 0xDA && first_sos == 0) first_sos = i;
    if (jpeg[i + 1] == 0xC4 && first_sos != 0) {
      last_unit = i;
      break;
    }
  }
  if (last_unit == 0) {  // no table of its own: the unit starts at the last scan
    for (std::size_t i = jpeg.size() - 2; i > first_sos; --i)
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
        last_unit = i;
        break;
      }
  }
  const Bytes unit(jpeg.begin() + static_cast<std::ptrdiff_t>(last_unit), jpeg.end() - 2);
  Bytes flood(jpeg.begin(), jpeg.end() - 2);
  for (std::uint32_t i = 2; i < scans; ++i) flood.insert(flood.end(), unit.begin(), unit.end());
  flood.insert(flood.end(), {0xFF, 0xD9});
  return flood;
}

}  // namespace zarvo::hostile
