/*
 * Turns environment values into the shell's start-up decisions: whether automation is on, and the
 * message for an unreachable display.
 */
#include "shell/app/start_up.hpp"

#include <string_view>

namespace zarvo {

bool automation_requested(const char* value) { return value && *value && std::string_view(value) != "0"; }

std::string display_unavailable_reason(const char* display) {
  if (display && *display) return "cannot open display " + std::string(display);
  return "no display is available (DISPLAY is not set)";
}

}  // namespace zarvo
