#pragma once
// The file-open dialog service's window-free half: its options as the page sends them, its
// answer, and the scripted answers that end-to-end tests give instead of a person.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/outcome.hpp"

namespace zarvo {

inline constexpr std::string_view kDialogOpen = "plugin:dialog|open";

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct DialogOptions {
  bool multiple = false;
  std::vector<FileFilter> filters;
};

// Reads {"options": {"multiple": bool, "filters": [{"name", "extensions"}]}} from the request's
// JSON text. Absent or null members keep their defaults; unknown members are ignored.
Outcome<DialogOptions> read_dialog_options(std::string_view json);

// The dialog's pattern for files with `extension` (without the dot). Patterns are case-sensitive,
// so "jpg" gives "*.[jJ][pP][gG]", which also matches the upper-case names cameras write.
std::string extension_pattern(std::string_view extension);

// null for a cancelled dialog, one path, or (with `multiple`) the list of paths.
std::string dialog_answer_json(const std::optional<std::vector<std::string>>& paths, bool multiple);

// The environment variable that replaces the dialog with scripted answers: it names a file whose
// line N answers the N-th dialog of the run (counted from 0). A line holds the chosen paths
// separated by tab characters; an empty or missing line cancels.
inline constexpr const char* kDialogAnswersVariable = "ZARVO_DIALOG_ANSWERS";

// The answer of dialog `index` from the scripted file (read anew each time, so a test can append
// lines while the program runs); nothing for a cancelled dialog.
std::optional<std::vector<std::string>> scripted_dialog_answer(const std::string& file, std::size_t index);

}  // namespace zarvo
