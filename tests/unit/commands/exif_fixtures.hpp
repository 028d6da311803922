#pragma once
// Builders for the small metadata fixtures the EXIF and raw-preview tests write: a TIFF structure
// laid out from typed fields (also used as the EXIF block of the other containers), and the JPEG,
// PNG and WebP containers that carry it. Hostile variants (loops, counts past the end, huge
// claimed counts) are made by overriding single entries, so every attack is named where it is built.

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo::fixtures {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

enum TiffType : std::uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kUndefined = 7,
  kSRational = 10,
};

struct Field {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::vector<std::int64_t> numbers = {};  // SHORT/LONG values, or numerator, denominator pairs
  std::string text = {};                   // ASCII/UNDEFINED/BYTE payload, written as given
  int ifd_ref = -1;                        // the value is the offset of this directory (a pointer tag)
  int blob_ref = -1;                       // the value is the offset of this blob (strips, previews)
  std::optional<std::uint32_t> claimed_count = std::nullopt;   // written instead of the real count
  std::optional<std::uint32_t> claimed_offset = std::nullopt;  // written instead of the real value offset
};

inline Field ascii(std::uint16_t tag, std::string text_with_nul) {
  Field f;
  f.tag = tag;
  f.type = kAscii;
  f.text = std::move(text_with_nul);
  return f;
}
inline Field numbers(std::uint16_t tag, std::uint16_t type, std::vector<std::int64_t> values) {
  Field f;
  f.tag = tag;
  f.type = type;
  f.numbers = std::move(values);
  return f;
}
inline Field shorts(std::uint16_t tag, std::vector<std::int64_t> v) {
  return numbers(tag, kShort, std::move(v));
}
inline Field longs(std::uint16_t tag, std::vector<std::int64_t> v) {
  return numbers(tag, kLong, std::move(v));
}
inline Field rational(std::uint16_t tag, std::int64_t n, std::int64_t d) {
  return numbers(tag, kRational, {n, d});
}
inline Field srational(std::uint16_t tag, std::int64_t n, std::int64_t d) {
  return numbers(tag, kSRational, {n, d});
}
inline Field pointer(std::uint16_t tag, int ifd) {
  Field f = numbers(tag, kLong, {});
  f.ifd_ref = ifd;
  return f;
}
inline Field blob_offset(std::uint16_t tag, int blob) {
  Field f = numbers(tag, kLong, {});
  f.blob_ref = blob;
  return f;
}

struct Ifd {
  std::vector<Field> fields = {};
  int next = -1;  // index of the next directory in the chain, -1 for none
};

// A TIFF structure: directories in the order given (the first is IFD0), then the blobs.
class Tiff {
 public:
  explicit Tiff(bool big_endian = false) : big_(big_endian) {}

  int add_ifd(Ifd ifd) {
    ifds_.push_back(std::move(ifd));
    return static_cast<int>(ifds_.size()) - 1;
  }
  int add_blob(Bytes blob) {
    blobs_.push_back(std::move(blob));
    return static_cast<int>(blobs_.size()) - 1;
  }
  Ifd& ifd(int index) { return ifds_.at(static_cast<std::size_t>(index)); }
  // Raw kinds built on TIFF give it a magic number of their own (Olympus "RO", Panasonic "U") or
  // lengthen its header (Canon's "CR" after the first directory's offset).
  void set_magic(std::uint16_t magic) { magic_ = magic; }
  void set_header_tail(Bytes tail) { header_tail_ = std::move(tail); }

  Bytes bytes() const {
    // First pass: positions of every directory, its out-of-line values and every blob.
    std::vector<std::uint32_t> ifd_pos, blob_pos;
    std::vector<std::vector<std::uint32_t>> value_pos(ifds_.size());
    std::uint32_t pos = 8 + static_cast<std::uint32_t>(header_tail_.size());
    for (std::size_t i = 0; i < ifds_.size(); ++i) {
      ifd_pos.push_back(pos);
      pos += 2 + 12 * static_cast<std::uint32_t>(ifds_[i].fields.size()) + 4;
      for (const Field& f : ifds_[i].fields) {
        const std::size_t size = payload(f, {}, {}).size();
        value_pos[i].push_back(size > 4 ? pos : 0);
        if (size > 4) pos += static_cast<std::uint32_t>((size + 1) & ~std::size_t{1});
      }
    }
    for (const Bytes& b : blobs_) {
      blob_pos.push_back(pos);
      pos += static_cast<std::uint32_t>((b.size() + 1) & ~std::size_t{1});
    }
    // Second pass: write.
    Bytes out(pos, 0);
    if (big_) {
      out[0] = 'M';
      out[1] = 'M';
    } else {
      out[0] = 'I';
      out[1] = 'I';
    }
    put16(out, 2, magic_);
    put32(out, 4, ifds_.empty() ? 0 : ifd_pos[0]);
    std::copy(header_tail_.begin(), header_tail_.end(), out.begin() + 8);
    for (std::size_t i = 0; i < ifds_.size(); ++i) {
      std::uint32_t at = ifd_pos[i];
      put16(out, at, static_cast<std::uint16_t>(ifds_[i].fields.size()));
      at += 2;
      for (std::size_t k = 0; k < ifds_[i].fields.size(); ++k) {
        const Field& f = ifds_[i].fields[k];
        const Bytes data = payload(f, ifd_pos, blob_pos);
        put16(out, at, f.tag);
        put16(out, at + 2, f.type);
        put32(out, at + 4, f.claimed_count ? *f.claimed_count : count(f));
        if (data.size() > 4) {
          std::memcpy(&out[value_pos[i][k]], data.data(), data.size());
          put32(out, at + 8, f.claimed_offset ? *f.claimed_offset : value_pos[i][k]);
        } else if (f.claimed_offset) {
          put32(out, at + 8, *f.claimed_offset);
        } else {
          std::memcpy(&out[at + 8], data.data(), data.size());
        }
        at += 12;
      }
      const int next = ifds_[i].next;
      put32(out, at, next < 0 ? 0 : ifd_pos[static_cast<std::size_t>(next)]);
    }
    for (std::size_t b = 0; b < blobs_.size(); ++b)
      std::memcpy(&out[blob_pos[b]], blobs_[b].data(), blobs_[b].size());
    return out;
  }

 private:
  static std::uint32_t count(const Field& f) {
    if (f.ifd_ref >= 0 || f.blob_ref >= 0) return 1;
    switch (f.type) {
      case kShort:
      case kLong:
        return static_cast<std::uint32_t>(f.numbers.size());
      case kRational:
      case kSRational:
        return static_cast<std::uint32_t>(f.numbers.size() / 2);
      default:
        return static_cast<std::uint32_t>(f.text.size());
    }
  }

  Bytes payload(const Field& f, const std::vector<std::uint32_t>& ifd_pos,
                const std::vector<std::uint32_t>& blob_pos) const {
    Bytes out;
    auto add = [&](std::uint64_t v, int width) {
      for (int i = 0; i < width; ++i) {
        const int shift = big_ ? 8 * (width - 1 - i) : 8 * i;
        out.push_back(static_cast<std::uint8_t>(v >> shift));
      }
    };
    if (f.ifd_ref >= 0) {
      add(ifd_pos.empty() ? 0 : ifd_pos[static_cast<std::size_t>(f.ifd_ref)], 4);
      return out;
    }
    if (f.blob_ref >= 0) {
      add(blob_pos.empty() ? 0 : blob_pos[static_cast<std::size_t>(f.blob_ref)], 4);
      return out;
    }
    switch (f.type) {
      case kShort:
        for (auto v : f.numbers) add(static_cast<std::uint64_t>(v), 2);
        break;
      case kLong:
      case kRational:
      case kSRational:
        for (auto v : f.numbers) add(static_cast<std::uint64_t>(v), 4);
        break;
      default:
        out.assign(f.text.begin(), f.text.end());
    }
    return out;
  }

  void put16(Bytes& b, std::uint32_t at, std::uint16_t v) const {
    b[at] = static_cast<std::uint8_t>(big_ ? v >> 8 : v);
    b[at + 1] = static_cast<std::uint8_t>(big_ ? v : v >> 8);
  }
  void put32(Bytes& b, std::uint32_t at, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (big_ ? 8 * (3 - i) : 8 * i));
  }

  bool big_;
  std::uint16_t magic_ = 42;
  Bytes header_tail_;
  std::vector<Ifd> ifds_;
  std::vector<Bytes> blobs_;
};

// An EXIF block: IFD0 holding `tiff_fields`, its Exif IFD holding `exif_fields` (when any), and
// optionally a thumbnail directory IFD1 chained after IFD0.
inline Tiff exif_block(std::vector<Field> tiff_fields, std::vector<Field> exif_fields,
                       std::vector<Field> thumbnail_fields = {}, bool big_endian = false) {
  Tiff tiff(big_endian);
  const int ifd0 = tiff.add_ifd({std::move(tiff_fields)});
  if (!exif_fields.empty()) {
    const int exif = tiff.add_ifd({std::move(exif_fields)});
    tiff.ifd(ifd0).fields.push_back(pointer(34665, exif));
  }
  if (!thumbnail_fields.empty()) tiff.ifd(ifd0).next = tiff.add_ifd({std::move(thumbnail_fields)});
  return tiff;
}

// A baseline JPEG of one flat colour, or of a diagonal pattern when `pattern` is set.
inline Bytes make_jpeg(int width, int height, std::uint8_t grey = 128, bool pattern = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 80, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3, grey);
  while (cinfo.next_scanline < cinfo.image_height) {
    if (pattern)
      for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<JSAMPLE>((i / 3 * 7 + cinfo.next_scanline * 13 + i % 3 * 60) % 256);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// The JPEG with an APP1 Exif segment right after its start-of-image marker.
inline Bytes jpeg_with_exif(const Bytes& jpeg, const Bytes& tiff) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  const std::size_t length = 2 + 6 + tiff.size();
  out.insert(out.end(),
             {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
  out.insert(out.end(), tiff.begin(), tiff.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// An 8-bit RGB PNG of one flat colour, with an eXIf chunk when `tiff` is not empty.
inline Bytes make_png(int width, int height, const Bytes& tiff = {}) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* sink = static_cast<Bytes*>(png_get_io_ptr(p));
        sink->insert(sink->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!tiff.empty()) {
    Bytes copy = tiff;
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(copy.size()), copy.data());
    png_write_info(png, info);
  } else {
    png_write_info(png, info);
  }
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3, 90);
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A lossy WebP of one flat colour, with an EXIF chunk when `tiff` is not empty.
inline Bytes make_webp(int width, int height, const Bytes& tiff = {}) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 140);
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 75, &encoded);
  Bytes plain(encoded, encoded + size);
  WebPFree(encoded);
  if (tiff.empty()) return plain;
  WebPData image{plain.data(), plain.size()};
  WebPMux* mux = WebPMuxCreate(&image, 1);
  WebPData exif{tiff.data(), tiff.size()};
  WebPMuxSetChunk(mux, "EXIF", &exif, 1);
  WebPData assembled{};
  WebPMuxAssemble(mux, &assembled);
  Bytes out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return out;
}

// Camera raw layouts with embedded JPEG previews.

// DNG: IFD0 is the preview (JPEG-compressed strip, NewSubfileType 1), the sensor data sits in a
// sub-directory. `exif_fields` go into an Exif directory of IFD0.
inline Bytes dng_like(const Bytes& preview_jpeg, int width, int height, std::vector<Field> exif_fields = {}) {
  Tiff t;
  const int jpeg = t.add_blob(preview_jpeg);
  const int sensor = t.add_blob(Bytes(96, 7));
  t.add_ifd({{longs(254, {1}), shorts(256, {width}), shorts(257, {height}), shorts(258, {8, 8, 8}),
              shorts(259, {7}), shorts(262, {6}), blob_offset(273, jpeg), ascii(271, "Zarvo\0"s),
              ascii(272, "Test DNG\0"s), shorts(277, {3}), shorts(278, {height}),
              longs(279, {static_cast<std::int64_t>(preview_jpeg.size())}), pointer(330, 1)}});
  Field version = numbers(50706, kByte, {});
  version.text = std::string("\1\4\0\0", 4);
  t.ifd(0).fields.push_back(version);
  t.add_ifd({{longs(254, {0}), shorts(256, {8}), shorts(257, {6}), shorts(258, {16}), shorts(259, {1}),
              shorts(262, {32803}), blob_offset(273, sensor), shorts(277, {1}), shorts(278, {6}),
              longs(279, {96})}});
  if (!exif_fields.empty()) {
    const int exif = t.add_ifd({std::move(exif_fields)});
    t.ifd(0).fields.push_back(pointer(34665, exif));
  }
  return t.bytes();
}

// NEF: a small thumbnail in IFD0 and a larger JPEG in a sub-directory, both as JPEG streams
// located by JPEGInterchangeFormat; `sub_jpeg` empty leaves only the thumbnail. `ifd0_fields` are
// added to IFD0.
inline Bytes nef_like(const Bytes& thumbnail_jpeg, const Bytes& sub_jpeg,
                      std::vector<Field> ifd0_fields = {}) {
  Tiff t;
  const int small = t.add_blob(thumbnail_jpeg);
  t.add_ifd({{longs(254, {1}), ascii(271, "NIKON CORPORATION\0"s), ascii(272, "NIKON D1\0"s),
              blob_offset(513, small), longs(514, {static_cast<std::int64_t>(thumbnail_jpeg.size())})}});
  for (Field& field : ifd0_fields) t.ifd(0).fields.push_back(std::move(field));
  if (!sub_jpeg.empty()) {
    const int large = t.add_blob(sub_jpeg);
    const int sub = t.add_ifd({{longs(254, {1}), shorts(259, {6}), blob_offset(513, large),
                                longs(514, {static_cast<std::int64_t>(sub_jpeg.size())})}});
    t.ifd(0).fields.push_back(pointer(330, sub));
  }
  return t.bytes();
}

// The TIFF-built raw kinds of other makers, each with its preview where Exiv2 looks for it in that
// kind: Pentax PEF, Samsung SRW and Nikon NRW are plain TIFF laid out like a NEF; Canon CR2 adds
// "CR", its version and the raw directory's offset to the header; Olympus ORF is TIFF with the
// magic "RO"; Panasonic RW2 has the magic "U" and keeps its JPEG in IFD0's tag 0x2E.
enum class RawKind { cr2, orf, rw2, pef, srw, nrw };

inline Bytes raw_like(RawKind kind, const Bytes& thumbnail_jpeg, const Bytes& preview_jpeg) {
  switch (kind) {
    case RawKind::pef:
      return nef_like(thumbnail_jpeg, preview_jpeg, {ascii(271, "PENTAX\0"s)});
    case RawKind::srw:
      return nef_like(thumbnail_jpeg, preview_jpeg, {ascii(271, "SAMSUNG\0"s)});
    case RawKind::nrw:
      return nef_like(thumbnail_jpeg, preview_jpeg, {ascii(271, "NIKON CORPORATION\0"s)});
    default:
      break;
  }
  Tiff t;
  if (kind == RawKind::rw2) {
    t.set_magic(0x55);
    Field jpeg = numbers(0x2E, kUndefined, {});
    jpeg.text.assign(preview_jpeg.begin(), preview_jpeg.end());
    t.add_ifd({{shorts(2, {96}), shorts(3, {64}), ascii(271, "Panasonic\0"s), jpeg}});
    return t.bytes();
  }
  if (kind == RawKind::cr2) t.set_header_tail({'C', 'R', 2, 0, 0, 0, 0, 0});
  if (kind == RawKind::orf) t.set_magic(0x4F52);
  const int large = t.add_blob(preview_jpeg);
  t.add_ifd({{shorts(256, {96}), shorts(257, {64}), shorts(259, {6}),
              ascii(271, kind == RawKind::cr2 ? "Canon\0"s : "OLYMPUS IMAGING CORP.\0"s),
              blob_offset(513, large), longs(514, {static_cast<std::int64_t>(preview_jpeg.size())})}});
  return t.bytes();
}

// RAF: Fujifilm's header names the embedded JPEG (with the camera's EXIF) by offset and length.
inline Bytes raf_like(const Bytes& jpeg) {
  Bytes raf(160, 0);
  const std::string magic = "FUJIFILMCCD-RAW 0201FF129502";
  std::memcpy(raf.data(), magic.data(), magic.size());
  std::memcpy(raf.data() + 28, "X-T1", 4);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) raf[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put(84, 160);
  put(88, static_cast<std::uint32_t>(jpeg.size()));
  raf.insert(raf.end(), jpeg.begin(), jpeg.end());
  return raf;
}

inline Bytes bmff_box(const char* type, const Bytes& payload) {
  Bytes b;
  const auto size = static_cast<std::uint32_t>(8 + payload.size());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(size >> (24 - 8 * i)));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// CR3: an ISO base-media file of brand "crx " whose Canon box in "moov" holds IFD0 (CMT1) and the
// Exif directory (CMT2) as TIFF structures, and whose preview box (PRVW) holds a JPEG.
inline Bytes cr3_like(std::vector<Field> tiff_fields, std::vector<Field> exif_fields,
                      const Bytes& preview_jpeg, int width, int height) {
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  Tiff cmt1, cmt2;
  cmt1.add_ifd({std::move(tiff_fields)});
  cmt2.add_ifd({std::move(exif_fields)});
  const Bytes canon_uuid = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                            0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
  const Bytes preview_uuid = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                              0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};
  Bytes prvw = {0,
                0,
                0,
                0,
                0,
                1,
                static_cast<std::uint8_t>(width >> 8),
                static_cast<std::uint8_t>(width),
                static_cast<std::uint8_t>(height >> 8),
                static_cast<std::uint8_t>(height),
                0,
                1};
  for (int i = 0; i < 4; ++i) prvw.push_back(static_cast<std::uint8_t>(preview_jpeg.size() >> (24 - 8 * i)));
  prvw.insert(prvw.end(), preview_jpeg.begin(), preview_jpeg.end());
  return join(
      {bmff_box("ftyp", {'c', 'r', 'x', ' ', 0, 0, 0, 1, 'c', 'r', 'x', ' ', 'i', 's', 'o', 'm'}),
       bmff_box("moov", bmff_box("uuid", join({canon_uuid, bmff_box("CMT1", cmt1.bytes()),
                                               bmff_box("CMT2", cmt2.bytes())}))),
       bmff_box("uuid", join({preview_uuid, Bytes{0, 0, 0, 0, 0, 0, 0, 1}, bmff_box("PRVW", prvw)}))});
}

// HEIF: an ISO base-media file with the given major and compatible brands whose "meta" box lists
// one Exif item, stored in "mdat" behind its 4-byte header offset.
inline Bytes heif_like(const Bytes& tiff, std::string brands = "heic\0\0\0\0mif1heic"s) {
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  auto be32 = [](std::uint32_t v) {
    return Bytes{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
  };
  auto be16 = [](std::uint16_t v) { return Bytes{std::uint8_t(v >> 8), std::uint8_t(v)}; };
  const Bytes ftyp = bmff_box("ftyp", Bytes(brands.begin(), brands.end()));
  const Bytes hdlr =
      bmff_box("hdlr", join({be32(0), be32(0), Bytes{'p', 'i', 'c', 't'}, Bytes(12, 0), Bytes{0}}));
  const Bytes infe =
      bmff_box("infe", join({Bytes{2, 0, 0, 0}, be16(1), be16(0), Bytes{'E', 'x', 'i', 'f'}, Bytes{0}}));
  const Bytes iinf = bmff_box("iinf", join({be32(0), be16(1), infe}));
  const Bytes item = join({be32(0), tiff});
  auto head = [&](std::uint32_t item_offset) {
    const Bytes iloc =
        bmff_box("iloc", join({be32(0), Bytes{0x44, 0x00}, be16(1), be16(1), be16(0), be16(1),
                               be32(item_offset), be32(static_cast<std::uint32_t>(item.size()))}));
    return join({ftyp, bmff_box("meta", join({be32(0), hdlr, iinf, iloc}))});
  };
  const std::size_t head_size = head(0).size();
  return join({head(static_cast<std::uint32_t>(head_size + 8)), bmff_box("mdat", item)});
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + path.string());
}

}  // namespace zarvo::fixtures
