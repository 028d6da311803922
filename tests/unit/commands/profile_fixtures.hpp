#pragma once
// Colour profiles made with Little CMS for the tests, good and hostile, and JPEGs that carry them.

// jpeglib.h uses FILE and size_t without declaring them.
#include <cstdio>

#include <jpeglib.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "unit/commands/image_fixtures.hpp"

namespace zarvo::fixtures {

using Profile = std::vector<std::uint8_t>;

// The profile's bytes; closes it.
inline Profile saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Profile bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// A matrix profile of the given primaries, D65 white and curve (freed here). With `apart`, each
// channel gets a copy of its own, so a table is stored three times rather than shared.
inline Profile rgb_profile(cmsCIExyYTRIPLE primaries, cmsToneCurve* curve, bool apart = false) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  cmsToneCurve* curves[3] = {curve, apart ? cmsDupToneCurve(curve) : curve,
                             apart ? cmsDupToneCurve(curve) : curve};
  Profile bytes = saved(cmsCreateRGBProfile(&d65, &primaries, curves));
  for (int c = 0; c < (apart ? 3 : 1); ++c) cmsFreeToneCurve(curves[c]);
  return bytes;
}

// Adobe RGB (1998) by its published definition: its primaries and a gamma of 563/256.
inline Profile adobe_rgb_profile() {
  return rgb_profile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
                     cmsBuildGamma(nullptr, 563.0 / 256.0));
}

inline Profile srgb_profile() { return saved(cmsCreate_sRGBProfile()); }

constexpr cmsCIExyYTRIPLE kSrgbPrimaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

// sRGB as older profiles write it: its curve as a table of `entries` samples rather than a formula.
inline Profile tabulated_srgb_profile(std::uint32_t entries, bool apart = false) {
  const double parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* formula = cmsBuildParametricToneCurve(nullptr, 4, parameters);
  std::vector<cmsUInt16Number> table(entries);
  for (std::uint32_t i = 0; i < entries; ++i)
    table[i] = cmsEvalToneCurve16(formula, static_cast<cmsUInt16Number>(i * 65535.0 / (entries - 1) + 0.5));
  cmsFreeToneCurve(formula);
  return rgb_profile(kSrgbPrimaries, cmsBuildTabulatedToneCurve16(nullptr, entries, table.data()), apart);
}

// The sRGB primaries with a plain gamma of 2.2: close to sRGB, but darker in the shadows.
inline Profile gamma_22_profile() { return rgb_profile(kSrgbPrimaries, cmsBuildGamma(nullptr, 2.2)); }

inline Profile grey_profile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  Profile bytes = saved(cmsCreateGrayProfile(&d65, curve));
  cmsFreeToneCurve(curve);
  return bytes;
}

// A device link from RGB to RGB: it names no colour space of its own, so no reader can use it.
inline Profile device_link_profile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  Profile bytes = saved(cmsCreateLinearizationDeviceLink(cmsSigRgbData, curves));
  cmsFreeToneCurve(curve);
  return bytes;
}

// 8-bit Adobe RGB numbers as sRGB numbers, by the plain formulas rather than by Little CMS: Adobe
// RGB's gamma of 563/256 undone, the published matrix from linear Adobe RGB to linear sRGB (the two
// share their red and blue primaries and their white, so only green's column mixes), colours
// outside sRGB clipped to its edge, and the sRGB curve.
inline std::vector<std::uint8_t> adobe_rgb_as_srgb(const std::vector<std::uint8_t>& rgb) {
  constexpr double kToSrgb[3][3] = {
      {1.3983557, -0.3983557, 0.0}, {0.0, 1.0, 0.0}, {0.0, -0.0429290, 1.0429290}};
  const auto encode = [](double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(v * 255));
  };
  std::vector<std::uint8_t> out(rgb.size());
  for (std::size_t p = 0; p + 2 < rgb.size(); p += 3) {
    double linear[3];
    for (int c = 0; c < 3; ++c) linear[c] = std::pow(rgb[p + c] / 255.0, 563.0 / 256.0);
    for (int r = 0; r < 3; ++r)
      out[p + r] = encode(kToSrgb[r][0] * linear[0] + kToSrgb[r][1] * linear[1] + kToSrgb[r][2] * linear[2]);
  }
  return out;
}

inline void put_be32_at(Profile& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The profile whose header claims `claimed` bytes.
inline Profile with_declared_size(Profile bytes, std::uint32_t claimed) {
  put_be32_at(bytes, 0, claimed);
  return bytes;
}

inline Profile with_signature_at(Profile bytes, std::size_t at, const char (&signature)[5]) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(signature[i]);
  return bytes;
}

// The profile whose header names another class ('prtr' output, 'abst' abstract...).
inline Profile with_class(Profile bytes, const char (&signature)[5]) {
  return with_signature_at(std::move(bytes), 12, signature);
}

// The profile whose header names another colour space for its data ('CMYK', 'GRAY'...).
inline Profile with_data_space(Profile bytes, const char (&signature)[5]) {
  return with_signature_at(std::move(bytes), 16, signature);
}

// An RGB picture of one colour as a JPEG whose APP2 markers are written by `markers`.
inline std::string solid_jpeg(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgb,
                              const std::function<void(jpeg_compress_struct&)>& markers) {
  const std::vector<std::uint8_t> pixels = solid(width, height, std::move(rgb));
  return encode_jpeg(width, height, 3, pixels.data(), 100, false, markers);
}

inline std::function<void(jpeg_compress_struct&)> icc_markers(const Profile& profile) {
  return [profile](jpeg_compress_struct& cinfo) {
    if (!profile.empty())
      jpeg_write_icc_profile(&cinfo, profile.data(), static_cast<unsigned>(profile.size()));
  };
}

// A CMYK JPEG of one ink mix with a profile beside it.
inline std::string cmyk_jpeg_with(const Profile& profile) {
  const std::vector<std::uint8_t> inks = solid(16, 16, {40, 120, 200, 230});
  return encode_jpeg(16, 16, 4, inks.data(), 95, false, icc_markers(profile));
}

// A solid RGB (or grey, with one channel) PNG carrying `profile` in its iCCP chunk.
inline void write_profiled_png(const fs::path& path, int channels, const Profile& profile) {
  const std::vector<std::uint8_t> pixels = solid(8, 8, std::vector<std::uint8_t>(channels, 90));
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, 8, 8, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_iCCP(png, info, "embedded", PNG_COMPRESSION_TYPE_BASE, profile.data(),
               static_cast<png_uint_32>(profile.size()));
  png_write_info(png, info);
  for (int y = 0; y < 8; ++y) png_write_row(png, pixels.data() + y * 8 * channels);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A solid RGB TIFF carrying `profile` in its ICC tag; with `palette`, its one colour stands in a
// palette of RGB colours.
inline void write_profiled_tiff(const fs::path& path, const Profile& profile, bool palette = false) {
  std::vector<std::uint8_t> row = palette ? std::vector<std::uint8_t>(8, 0) : solid(8, 1, {90, 90, 90});
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, palette ? 1 : 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<std::uint16_t> levels(256, 90 * 257);
  if (palette) TIFFSetField(tiff, TIFFTAG_COLORMAP, levels.data(), levels.data(), levels.data());
  TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
  for (std::uint32_t y = 0; y < 8; ++y) TIFFWriteScanline(tiff, row.data(), y, 0);
  TIFFClose(tiff);
}

// A solid RGB WebP carrying `profile` in its ICCP chunk.
inline void write_profiled_webp(const fs::path& path, const Profile& profile) {
  write_webp_lossless(path, 8, 8, 3, solid(8, 8, {90, 90, 90}));
  const std::string plain = read_file(path);
  const WebPData image{reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()};
  WebPMux* mux = WebPMuxCreate(&image, 1);
  const WebPData chunk{profile.data(), profile.size()};
  WebPMuxSetChunk(mux, "ICCP", &chunk, 1);
  WebPData assembled;
  WebPMuxAssemble(mux, &assembled);
  write_bytes(path, std::string_view(reinterpret_cast<const char*>(assembled.bytes), assembled.size));
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
}

}  // namespace zarvo::fixtures
