/*
 * Joins each user folder to the identifier with a slash, and formats the error text for a folder
 * that could not be made.
 */
#include "shell/app/data_folders.hpp"

#include "commands/platform/os_error.hpp"

namespace zarvo {

WebDataFolders web_data_folders(std::string_view user_data_dir, std::string_view user_cache_dir,
                                std::string_view identifier) {
  const std::string name(identifier);
  // Nothing is normalised: a trailing slash stays, so "d/" gives "d//id".
  return {std::string(user_data_dir) + "/" + name, std::string(user_cache_dir) + "/" + name};
}

std::string folder_error(std::string_view path, int error_number) {
  return "Io { path: \"" + std::string(path) + "\", message: \"" + os_error_text(error_number) + "\" }";
}

}  // namespace zarvo
