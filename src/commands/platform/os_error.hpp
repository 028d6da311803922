#pragma once
// The one wording of a failed system call, shared by the commands and the shell.

#include <string>

namespace zarvo {

// "No such file or directory (os error 2)": the system's message for errno, then its code.
std::string os_error_text(int error_number);

}  // namespace zarvo
