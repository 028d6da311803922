/*
 * Reads the open dialog's options from the page's JSON request, makes case-insensitive patterns
 * for its filters, turns chosen paths into the JSON answer and reads scripted answers from a file.
 * The options are parsed into records of optional members, so only what the page sent overrides
 * DialogOptions' defaults.
 */
#include "shell/app/file_dialog.hpp"

#include <fstream>

#include "commands/json/record_reader.hpp"
#include "commands/json/writer.hpp"

namespace zarvo {
namespace {

// The request's arguments as the page sends them: an absent or null member keeps its default.
struct OptionsArgument {
  std::optional<bool> multiple;
  std::optional<std::vector<FileFilter>> filters;
};

struct DialogArguments {
  std::optional<OptionsArgument> options;
};

}  // namespace

// With defaults, a filter may omit its name or extensions; the missing one stays empty.
template <>
struct RecordLayout<FileFilter> {
  static constexpr std::string_view name = "FileFilter";
  static constexpr auto reading = json::RecordReading::with_defaults;
  static constexpr std::tuple fields{field<&FileFilter::name>("name"),
                                     field<&FileFilter::extensions>("extensions")};
};

template <>
struct RecordLayout<OptionsArgument> {
  static constexpr std::string_view name = "OptionsArgument";
  static constexpr auto reading = json::RecordReading::with_defaults;
  static constexpr std::tuple fields{field<&OptionsArgument::multiple>("multiple"),
                                     field<&OptionsArgument::filters>("filters")};
};

template <>
struct RecordLayout<DialogArguments> {
  static constexpr std::string_view name = "DialogArguments";
  static constexpr auto reading = json::RecordReading::with_defaults;
  static constexpr std::tuple fields{field<&DialogArguments::options>("options")};
};

Outcome<DialogOptions> read_dialog_options(std::string_view json) {
  auto arguments = json::read_json<DialogArguments>(json);
  if (!arguments) {
    return fail("invalid args `options` for command `" + std::string(kDialogOpen) +
                "`: " + arguments.error());
  }
  DialogOptions options;
  // A null or absent `options` leaves multiple false and the filter list empty.
  if (auto& given = arguments->options) {
    if (given->multiple) options.multiple = *given->multiple;
    if (given->filters) options.filters = std::move(*given->filters);
  }
  return options;
}

std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Digits and other characters are copied as they are: "mp4" gives "*.[mM][pP]4".
    if (!letter) {
      pattern.push_back(c);
      continue;
    }
    // OR with 0x20 lowers an ASCII letter, and lower - 'a' + 'A' gives its capital, so 'G' becomes
    // "[gG]".
    const char lower = static_cast<char>(c | 0x20);
    pattern += {'[', lower, static_cast<char>(lower - 'a' + 'A'), ']'};
  }
  return pattern;
}

std::string dialog_answer_json(const std::optional<std::vector<std::string>>& paths, bool multiple) {
  // An empty list is answered like a cancelled dialog.
  if (!paths || paths->empty()) return "null";
  // Without `multiple` only the first path is answered, as a JSON string.
  if (!multiple) return json_string(paths->front());
  std::string out = "[";
  for (std::size_t i = 0; i < paths->size(); ++i) {
    if (i > 0) out += ',';
    out += json_string((*paths)[i]);
  }
  out += ']';
  return out;
}

std::optional<std::vector<std::string>> scripted_dialog_answer(const std::string& file, std::size_t index) {
  std::ifstream in(file);
  std::string line;
  for (std::size_t i = 0; i <= index; ++i) {
    if (!std::getline(in, line)) return std::nullopt;
  }
  // Drops a carriage return, so files with CRLF line ends give the same paths.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return std::nullopt;
  std::vector<std::string> paths;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    std::string path = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    // Empty pieces from doubled or trailing tabs are skipped, so a line of tabs alone cancels.
    if (!path.empty()) paths.push_back(std::move(path));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace zarvo
