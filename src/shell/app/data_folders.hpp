#pragma once
// Where the web view keeps the page's storage and its cache: the user's data and cache folders
// joined with the application identifier, so the page's settings survive restarts and belong to
// this identifier.

#include <string>
#include <string_view>

namespace zarvo {

struct WebDataFolders {
  std::string data;
  std::string cache;
};

WebDataFolders web_data_folders(std::string_view user_data_dir, std::string_view user_cache_dir,
                                std::string_view identifier);

// The start-up error for a folder that could not be made: Io { path: "…", message: "… (os error N)" }.
std::string folder_error(std::string_view path, int error_number);

}  // namespace zarvo
