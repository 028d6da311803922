/*
 * Reads the file dialog's options from its JSON arguments, turns an extension into a case-blind
 * glob, writes the dialog's answer as JSON and reads scripted answers from a file. The readers
 * share one json::Cursor that moves forward through the text: read_arguments finds the "options"
 * member, read_options reads its "multiple" and "filters" members, and read_filter reads each
 * filter's name and extensions. Unknown keys are skipped, and the first failure is passed up the
 * chain unchanged until read_dialog_options prefixes it with a message naming the command.
 */
#include "shell/file_dialog.hpp"

#include <fstream>

#include "commands/json/reader.hpp"
#include "commands/json/writer.hpp"

namespace zarvo {
namespace {

using json::Cursor;

// The value at the cursor is null: consumes it and returns true.
Outcome<bool> take_null(Cursor& cursor) {
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(json::eof_value);
  if (*peek != 'n') return false;
  if (auto s = cursor.read_literal("null"); !s) return s.failure();
  return true;
}

// Accepts only the literal true or false; a null here is a type error, so callers that allow null
// check take_null first.
Outcome<bool> read_boolean(Cursor& cursor) {
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(json::eof_value);
  if (*peek == 't' || *peek == 'f') {
    const bool value = *peek == 't';
    if (auto s = cursor.read_literal(value ? "true" : "false"); !s) return s.failure();
    return value;
  }
  return cursor.invalid_type("a boolean");
}

// Checks that the next value opens with the given bracket before entering it, so a value of the
// wrong type fails by naming what was expected.
Status begin(Cursor& cursor, char open, std::string_view expected) {
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(json::eof_value);
  if (*peek != open) return cursor.invalid_type(expected);
  return cursor.begin_container();
}

Outcome<std::vector<std::string>> read_strings(Cursor& cursor) {
  std::vector<std::string> out;
  if (auto s = begin(cursor, '[', "a sequence"); !s) return s.failure();
  json::ElementReader elements(cursor);
  for (;;) {
    auto more = elements.next();
    if (!more) return more.failure();
    if (!*more) break;
    auto text = json::read_string_value(cursor, "a string");
    if (!text) return text.failure();
    out.push_back(std::move(*text));
  }
  if (auto s = elements.end(); !s) return s.failure();
  return out;
}

// Missing keys leave the filter's defaults, and a key given twice keeps its last value.
Outcome<FileFilter> read_filter(Cursor& cursor) {
  FileFilter filter;
  if (auto s = begin(cursor, '{', "a map"); !s) return s.failure();
  json::MemberReader members(cursor);
  for (;;) {
    auto key = members.next_key();
    if (!key) return key.failure();
    if (!*key) break;
    if (auto s = members.colon(); !s) return s.failure();
    if (**key == "name") {
      auto name = json::read_string_value(cursor, "a string");
      if (!name) return name.failure();
      filter.name = std::move(*name);
    } else if (**key == "extensions") {
      auto extensions = read_strings(cursor);
      if (!extensions) return extensions.failure();
      filter.extensions = std::move(*extensions);
    } else if (auto s = cursor.skip_value(); !s) {
      return s.failure();
    }
  }
  if (auto s = members.end(); !s) return s.failure();
  return filter;
}

// A null options value, or a null for either member, leaves the defaults in place; filters read
// from the sequence are appended to those options already holds.
Status read_options(Cursor& cursor, DialogOptions& options) {
  auto null = take_null(cursor);
  if (!null) return null.failure();
  if (*null) return success();
  if (auto s = begin(cursor, '{', "a map"); !s) return s;
  json::MemberReader members(cursor);
  for (;;) {
    auto key = members.next_key();
    if (!key) return key.failure();
    if (!*key) break;
    if (auto s = members.colon(); !s) return s;
    if (**key == "multiple") {
      auto none = take_null(cursor);
      if (!none) return none.failure();
      if (*none) continue;
      auto multiple = read_boolean(cursor);
      if (!multiple) return multiple.failure();
      options.multiple = *multiple;
    } else if (**key == "filters") {
      auto none = take_null(cursor);
      if (!none) return none.failure();
      if (*none) continue;
      if (auto s = begin(cursor, '[', "a sequence"); !s) return s;
      json::ElementReader elements(cursor);
      for (;;) {
        auto more = elements.next();
        if (!more) return more.failure();
        if (!*more) break;
        auto filter = read_filter(cursor);
        if (!filter) return filter.failure();
        options.filters.push_back(std::move(*filter));
      }
      if (auto s = elements.end(); !s) return s;
    } else if (auto s = cursor.skip_value(); !s) {
      return s;
    }
  }
  return members.end();
}

// Without an "options" member the default options are returned.
Outcome<DialogOptions> read_arguments(std::string_view text) {
  DialogOptions options;
  Cursor cursor(text);
  if (auto s = begin(cursor, '{', "a map"); !s) return s.failure();
  json::MemberReader members(cursor);
  for (;;) {
    auto key = members.next_key();
    if (!key) return key.failure();
    if (!*key) break;
    if (auto s = members.colon(); !s) return s.failure();
    if (**key == "options") {
      if (auto s = read_options(cursor, options); !s) return s.failure();
    } else if (auto s = cursor.skip_value(); !s) {
      return s.failure();
    }
  }
  if (auto s = members.end(); !s) return s.failure();
  if (auto s = cursor.finish(); !s) return s.failure();
  return options;
}

}  // namespace

Outcome<DialogOptions> read_dialog_options(std::string_view json) {
  auto options = read_arguments(json);
  if (!options) {
    return fail("invalid args `options` for command `" + std::string(kDialogOpen) + "`: " + options.error());
  }
  return options;
}

// Each ASCII letter becomes a bracket pair of both cases, so "Jpg" gives "*.[jJ][pP][gG]", and
// other characters, dots included, are copied as they are. c | 0x20 lowers an uppercase ASCII
// letter and leaves a lowercase one unchanged.
std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      pattern.push_back(c);
      continue;
    }
    const char lower = static_cast<char>(c | 0x20);
    pattern += {'[', lower, static_cast<char>(lower - 'a' + 'A'), ']'};
  }
  return pattern;
}

// No paths, or an empty list, answer null; a single-choice dialog answers only the first path as a
// string, and a multiple one answers an array such as ["/a","/b"].
std::string dialog_answer_json(const std::optional<std::vector<std::string>>& paths, bool multiple) {
  if (!paths || paths->empty()) return "null";
  if (!multiple) return json_string(paths->front());
  std::string out = "[";
  for (std::size_t i = 0; i < paths->size(); ++i) {
    if (i > 0) out += ',';
    out += json_string((*paths)[i]);
  }
  out += ']';
  return out;
}

// Line number index of the file, counting from zero, holds one answer as tab-separated paths, and
// empty fields are dropped, so "/a\t\t/b" gives two paths. A missing file, a line past the end or
// a line with no path gives nothing. A trailing carriage return is cut first, so files with CRLF
// line ends read the same.
std::optional<std::vector<std::string>> scripted_dialog_answer(const std::string& file, std::size_t index) {
  std::ifstream in(file);
  std::string line;
  for (std::size_t i = 0; i <= index; ++i) {
    if (!std::getline(in, line)) return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return std::nullopt;
  std::vector<std::string> paths;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    std::string path = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    if (!path.empty()) paths.push_back(std::move(path));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace zarvo
