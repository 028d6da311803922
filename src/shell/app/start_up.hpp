#pragma once
// The shell's start-up switches read from the environment and its start-up failure texts.

#include <string>

namespace zarvo {

// The automation switch is on for any value but none, empty and "0".
bool automation_requested(const char* value);

// Why the event loop could not start, given the DISPLAY variable's value (null when unset).
std::string display_unavailable_reason(const char* display);

}  // namespace zarvo
