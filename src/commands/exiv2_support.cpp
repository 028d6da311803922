#include "commands/exiv2_support.hpp"

#include <array>
#include <cctype>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <string_view>
#include <vector>

namespace zarvo {
namespace {

thread_local Exiv2DamageWatch* current_watch = nullptr;

// Exiv2's names of the directories that make up the primary image's EXIF data.
constexpr std::array<std::string_view, 5> kPrimaryDirectories = {"Image", "Photo", "GPSInfo", "Iop",
                                                                 "Thumbnail"};

bool is_primary_directory(std::string_view word) {
  for (std::string_view name : kPrimaryDirectories)
    if (word == name) return true;
  return false;
}

// Exiv2's directory reports name the directory next to the word "directory" or "pointer":
// "Directory Photo, entry 0xa434 has invalid size ...", "Offset of directory Image, entry ...",
// "Thumbnail pointer references previously read Image directory; ignored."
bool names_primary_directory(std::string_view message) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < message.size()) {
    while (i < message.size() && !std::isalnum(static_cast<unsigned char>(message[i]))) ++i;
    const std::size_t begin = i;
    while (i < message.size() && std::isalnum(static_cast<unsigned char>(message[i]))) ++i;
    if (i > begin) words.push_back(message.substr(begin, i - begin));
  }
  auto is_marker = [](std::string_view w) { return w == "Directory" || w == "directory" || w == "pointer"; };
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (!is_primary_directory(words[k])) continue;
    if ((k > 0 && is_marker(words[k - 1])) || (k + 1 < words.size() && is_marker(words[k + 1]))) return true;
  }
  return false;
}

}  // namespace

// Replaces Exiv2's printing handler: the program writes no log.
void record_exiv2_report(int level, const char* message) {
  if (level >= Exiv2::LogMsg::error && current_watch != nullptr && message != nullptr &&
      names_primary_directory(message))
    current_watch->damaged_ = true;
}

void prepare_exiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize();
    Exiv2::enableBMFF(true);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
    Exiv2::LogMsg::setHandler(&record_exiv2_report);
  });
}

Exiv2DamageWatch::Exiv2DamageWatch() : outer_(current_watch) { current_watch = this; }
Exiv2DamageWatch::~Exiv2DamageWatch() { current_watch = outer_; }

}  // namespace zarvo
