#include "commands/write_xmp.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <optional>

#include "commands/metadata/xmp_merge.hpp"
#include "commands/platform/atomic_file.hpp"
#include "commands/platform/file_descriptor.hpp"
#include "commands/platform/os_error.hpp"
#include "commands/platform/source_file.hpp"
#include "commands/source_path.hpp"
#include "commands/text/path_text.hpp"
#include "commands/text/utf8.hpp"

namespace zarvo {
namespace {

// The packet wrapper of every sidecar the program writes: no byte-order mark, a writable packet.
constexpr std::string_view kXmpPacketBegin = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>)";
constexpr std::string_view kXmpPacketEnd = R"(<?xpacket end="w"?>)";

std::string uint128_digits(unsigned __int128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// Text as XML character data: markup characters as entities, line breaks and tabs as character
// references (a name never adds lines to the file), and the characters XML 1.0 cannot carry
// replaced by U+FFFD. `text` is valid UTF-8.
std::string escape_xml_text(std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\t':
        out += "&#9;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += kReplacement;
        } else if (text.substr(i, 3) == "\xEF\xBF\xBE" || text.substr(i, 3) == "\xEF\xBF\xBF") {
          out += kReplacement;  // U+FFFE, U+FFFF
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string white_balance_word(std::string_view mode) {
  if (mode == "as_shot") return "As Shot";
  if (mode == "auto") return "Auto";
  return "Custom";
}

// No XMP packet comes near this; a larger file at the sidecar's name is something else.
constexpr std::uint64_t kLargestSidecar = std::uint64_t{16} << 20;
// Sidecars of a few local corrections stay far below this and merge in milliseconds.
constexpr std::uint64_t kLargeSidecar = std::uint64_t{1} << 20;
constexpr std::uint64_t kMergeBytesPerSidecarByte = 28;
// How often a merge starts again from a file another program saved while it ran.
constexpr int kMergesAfterAnotherSave = 3;

std::string wrapped_packet(std::string_view body) {
  return fmt::format("{}\n{}\n{}", kXmpPacketBegin, body, kXmpPacketEnd);
}

// The sentence for a file at the sidecar's name that is kept as it is.
Failure kept_unchanged(const std::filesystem::path& sidecar, std::string_view reason) {
  return fail(fmt::format("Failed to merge the existing XMP sidecar {}: {}; it was left unchanged",
                          display_path(sidecar), reason));
}

// What tells one save of the file at the sidecar's name from another.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_seconds = 0;
  long modified_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& info) {
  return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

// The identity of the file now at `path`; nothing when it cannot be told (and then it cannot be
// the one read).
std::optional<FileIdentity> identity_at(const std::filesystem::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) return identity_of(info);
  if (errno == ENOENT) return FileIdentity{};
  return std::nullopt;
}

// The file at the sidecar's name as it was read: its text (nothing when there is none) and its
// identity.
struct ExistingSidecar {
  std::optional<std::string> text;
  FileIdentity identity;
};

// The file at the sidecar's name. It is opened non-blocking, never through a link, and checked on the
// descriptor, so a FIFO or device put there cannot stall the command, and read only through that descriptor.
Outcome<ExistingSidecar> read_existing_sidecar(const std::filesystem::path& sidecar) {
  FileDescriptor fd(::open(sidecar.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.is_open()) {
    if (errno == ENOENT) return ExistingSidecar{};
    // A link at the sidecar's name is neither read nor written through.
    if (errno == ELOOP)
      return fail(fmt::format("Failed to write {}: {}", display_path(sidecar), kOutputIsALink));
    return kept_unchanged(sidecar, fmt::format("it cannot be opened ({})", os_error_text(errno)));
  }
  auto file = SourceFile::adopt(std::move(fd), sidecar);
  if (!file) return kept_unchanged(sidecar, fmt::format("it cannot be read ({})", file.error()));
  struct stat info {};
  if (fstat(file->descriptor(), &info) != 0)
    return kept_unchanged(sidecar, fmt::format("it cannot be read ({})", os_error_text(errno)));
  if (file->size() > kLargestSidecar) return kept_unchanged(sidecar, "it is larger than 16 MiB");
  std::string text(static_cast<std::size_t>(file->size()), '\0');
  auto filled = file->read_at(0, text.data(), text.size());
  if (!filled) return kept_unchanged(sidecar, fmt::format("it cannot be read ({})", filled.error()));
  text.resize(*filled);
  return ExistingSidecar{std::move(text), identity_of(info)};
}

// Every Camera Raw property the program writes for some parameters: those of a sidecar with every
// optional block. A re-edit removes them all, so nothing of an earlier edit mixes into the next.
const std::vector<std::string>& owned_properties() {
  static const std::vector<std::string> names = [] {
    LightroomParams every;
    every.color_grading.emplace();
    every.tone_curve.red.emplace();
    every.tone_curve.green.emplace();
    every.tone_curve.blue.emplace();
    return camera_raw_properties(build_xmp_document("owned", every));
  }();
  return names;
}

// What goes to the sidecar: the new settings alone, or merged into the packet already there. An
// empty file holds nothing to keep.
Outcome<std::string> sidecar_text(const std::filesystem::path& sidecar,
                                  const std::optional<std::string>& existing, const std::string& fresh) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (!existing || std::all_of(existing->begin(), existing->end(), blank)) return fresh;
  auto merged = merge_xmp(*existing, fresh, owned_properties());
  if (!merged) return kept_unchanged(sidecar, merged.error());
  return wrapped_packet(*merged);
}

std::string raw_file_name(const std::filesystem::path& canonical) {
  const std::string name = canonical.filename().native();
  if (name.empty() || !is_valid_utf8(name)) return "unknown";
  return name;
}

}  // namespace

std::string format_decimal4(float value) {
  if (std::isnan(value)) return "NaN";
  const bool negative = std::signbit(value);
  if (std::isinf(value)) return negative ? "-inf" : "inf";
  // value = mantissa * 2^exponent exactly; the rounding works on that exact value, not on a
  // double nearby, so a half is a true half.
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  std::uint64_t mantissa = bits & 0x7FFFFF;
  int exponent;
  if (biased == 0) {
    exponent = -149;
  } else {
    mantissa |= 0x800000;
    exponent = biased - 150;
  }
  std::string text = negative ? "-" : "";
  if (exponent >= 0) {
    // An integer (at most 2^128): every digit written, then four zeros.
    text += uint128_digits(static_cast<unsigned __int128>(mantissa) << exponent);
    return text + ".0000";
  }
  // Ten-thousandths: (mantissa * 10^4) / 2^-exponent, rounded half to even. The product has at
  // most 38 bits, so a shift of 64 or more leaves less than a half.
  const std::uint64_t scaled = mantissa * 10000;
  const int shift = -exponent;
  std::uint64_t quotient = 0;
  if (shift < 64) {
    quotient = scaled >> shift;
    const std::uint64_t remainder = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
  }
  return text + fmt::format("{}.{:04}", quotient / 10000, quotient % 10000);
}

std::filesystem::path sidecar_path(const std::filesystem::path& canonical) {
  return output_path_beside(canonical, ".xmp", "");
}

void push_hsl_channels(std::vector<std::string>& lines, std::string_view prefix,
                       const LightroomHslChannel& channel) {
  const std::pair<std::string_view, float> colours[] = {
      {"Red", channel.red},       {"Orange", channel.orange},   {"Yellow", channel.yellow},
      {"Green", channel.green},   {"Aqua", channel.aqua},       {"Blue", channel.blue},
      {"Purple", channel.purple}, {"Magenta", channel.magenta},
  };
  for (const auto& [colour, value] : colours)
    lines.push_back(
        fmt::format("      <crs:{0}{1}>{2}</crs:{0}{1}>", prefix, colour, format_decimal4(value)));
}

void push_tone_curve(std::vector<std::string>& lines, std::string_view element,
                     const std::vector<LightroomCurvePoint>& points) {
  lines.push_back(fmt::format("      <crs:{}>", element));
  lines.emplace_back("        <rdf:Seq>");
  for (const auto& point : points)
    lines.push_back(fmt::format("          <rdf:li>{}, {}</rdf:li>", point.x, point.y));
  lines.emplace_back("        </rdf:Seq>");
  lines.push_back(fmt::format("      </crs:{}>", element));
}

std::string build_xmp_document(const std::filesystem::path& canonical, const LightroomParams& p) {
  std::vector<std::string> lines;
  lines.reserve(64);
  lines.emplace_back(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">)");
  lines.emplace_back(R"(  <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)");
  lines.push_back(fmt::format(
      R"(    <rdf:Description xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" rdf:about="" )"
      R"(crs:Version="15.0" crs:ProcessVersion="11.0" crs:WhiteBalance="{}" crs:Temperature="{}" crs:Tint="{}" )"
      R"(crs:Exposure2012="{}" crs:Contrast2012="{}" crs:Highlights2012="{}" crs:Shadows2012="{}" )"
      R"(crs:Whites2012="{}" crs:Blacks2012="{}" crs:Texture="{}" crs:Clarity2012="{}" crs:Dehaze="{}" )"
      R"(crs:Vibrance="{}" crs:Saturation="{}" crs:ConvertToGrayscale="{}" crs:HasSettings="True" )"
      R"(crs:AlreadyApplied="False">)",
      white_balance_word(p.white_balance.mode), p.white_balance.temp, p.white_balance.tint,
      format_decimal4(p.exposure), format_decimal4(p.contrast), format_decimal4(p.highlights),
      format_decimal4(p.shadows), format_decimal4(p.whites), format_decimal4(p.blacks),
      format_decimal4(p.texture), format_decimal4(p.clarity), format_decimal4(p.dehaze),
      format_decimal4(p.vibrance), format_decimal4(p.saturation),
      p.treatment == "blackAndWhite" ? "True" : "False"));
  push_hsl_channels(lines, "HueAdjustment", p.hsl.hue);
  push_hsl_channels(lines, "SaturationAdjustment", p.hsl.saturation);
  push_hsl_channels(lines, "LuminanceAdjustment", p.hsl.luminance);
  if (const auto& g = p.color_grading) {
    const std::pair<std::string_view, float> grading[] = {
        {"ShadowsHue", g->shadows_hue},      {"ShadowsSat", g->shadows_sat},
        {"MidtoneHue", g->midtones_hue},     {"MidtoneSat", g->midtones_sat},
        {"HighlightHue", g->highlights_hue}, {"HighlightSat", g->highlights_sat},
        {"GlobalMidtoneLum", g->balance},
    };
    for (const auto& [name, value] : grading)
      lines.push_back(
          fmt::format("      <crs:ColorGrade{0}>{1}</crs:ColorGrade{0}>", name, format_decimal4(value)));
  }
  push_tone_curve(lines, "ToneCurvePV2012", p.tone_curve.composite);
  if (p.tone_curve.red) push_tone_curve(lines, "ToneCurvePV2012Red", *p.tone_curve.red);
  if (p.tone_curve.green) push_tone_curve(lines, "ToneCurvePV2012Green", *p.tone_curve.green);
  if (p.tone_curve.blue) push_tone_curve(lines, "ToneCurvePV2012Blue", *p.tone_curve.blue);
  lines.push_back(
      fmt::format("      <crs:RawFileName>{}</crs:RawFileName>", escape_xml_text(raw_file_name(canonical))));
  lines.emplace_back("    </rdf:Description>");
  lines.emplace_back("  </rdf:RDF>");
  lines.emplace_back("</x:xmpmeta>");
  return wrapped_packet(fmt::format("{}", fmt::join(lines, "\n")));
}

Outcome<std::uint64_t> write_sidecar(const std::filesystem::path& sidecar, const std::string& fresh,
                                     const std::function<void()>& after_read) {
  for (int merge = 0; merge <= kMergesAfterAnotherSave; ++merge) {
    auto existing = read_existing_sidecar(sidecar);
    if (!existing) return existing.failure();
    if (after_read) after_read();
    auto text = sidecar_text(sidecar, existing->text, fresh);
    if (!text) return text.failure();
    // Another program may save the sidecar while this merge runs; what it saved is merged into
    // again rather than overwritten.
    auto size =
        write_output_if(sidecar, *text, {"Failed to write", "Failed to write", "Failed to read metadata for"},
                        [&] { return identity_at(sidecar) == existing->identity; });
    if (!size) return size.failure();
    if (*size) return **size;
  }
  return fail(fmt::format(
      "Failed to write the XMP sidecar {}: another program saved it again during each of {} merges; it was "
      "left as that program saved it",
      display_path(sidecar), kMergesAfterAnotherSave + 1));
}

Outcome<XmpWriteResult> write_xmp(std::string_view raw_path, std::string_view params_json) {
  auto canonical = resolve_source_path(raw_path, "XMP writing");
  if (!canonical) return canonical.failure();
  auto params = parse_lightroom_params(params_json);
  if (!params)
    return fail(fmt::format("Failed to parse Lightroom params JSON for the XMP sidecar of {}: {}",
                            display_path(*canonical), params.error()));
  const std::filesystem::path target = sidecar_path(*canonical);
  // A source named photo.xmp (or a sidecar linked to the source) would be overwritten by its own sidecar.
  std::error_code ignored;
  if (std::filesystem::equivalent(target, *canonical, ignored))
    return fail(fmt::format("The XMP sidecar of {} would replace the source file itself; nothing was written",
                            display_path(*canonical)));
  auto size = write_sidecar(target, build_xmp_document(*canonical, *params));
  if (!size) return size.failure();
  return XmpWriteResult{true, display_path(target), *size};
}

CommandPlan plan_write_xmp(std::string_view raw_path, std::string_view) {
  CommandPlan plan;
  const std::filesystem::path sidecar = planned_path(sidecar_path(planned_path(raw_path)).native());
  plan.writes.push_back(sidecar.native());
  // Merging holds the existing packet parsed, beside its text and the result: libxml2's tree takes
  // about 11 bytes per byte of text for a packet of distinct properties and 16 for one full of
  // keywords, more for the tiniest elements. A large one is work for the pool.
  // A file over the largest size is refused unread.
  const std::uint64_t existing = planned_file_size(sidecar);
  if (existing > kLargestSidecar) return plan;
  plan.memory = existing * kMergeBytesPerSidecarByte;
  if (existing > kLargeSidecar) plan.lane = CommandLane::pool;
  return plan;
}

}  // namespace zarvo
