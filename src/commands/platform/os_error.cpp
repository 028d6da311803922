/*
 * Formats an errno value as the system's message followed by its number.
 */
#include "commands/platform/os_error.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cstring>

namespace zarvo {

std::string os_error_text(int error_number) {
  std::string message = std::strerror(error_number);
  while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) message.pop_back();
  return fmt::format("{} (os error {})", message, error_number);
}

}  // namespace zarvo
