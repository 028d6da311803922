#pragma once
// The desktop shell on GTK 3 and WebKitGTK: one window with one web view, the page, command and
// local-file schemes, the bridge script, the file-open dialog and the automation switch.

#include <optional>
#include <string>

#include "shell/app/app_context.hpp"
#include "shell/bridge/call_judgement.hpp"

namespace zarvo {

// Set when the process starts: WebKitWebDriver may drive the one web view.
inline constexpr const char* kAutomationVariable = "ZARVO_AUTOMATION";

// What main hands the shell before the context exists, in the order it sets it up.
struct ApplicationBuilder {
  // Creates the per-run invoke key; the automation switch and the dialog's scripted answers are
  // read from the environment here and nowhere else.
  static ApplicationBuilder with_defaults();

  InvokeKey key;
  bool automation = false;
  std::optional<std::string> scripted_dialog_answers;
};

// Builds the shell and runs the event loop until the window is closed. Returns the exit status:
// 0 when the window was closed, 101 (after writing why to standard error) when the shell could
// not be built or the window could not be set up.
int run_application(ApplicationBuilder builder, AppContext context);

}  // namespace zarvo
