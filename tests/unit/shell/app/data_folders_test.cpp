/*
 * Checks two things. The web view's data and cache folders must be the user's base folders with
 * the app identifier appended. A folder failure must be reported as text naming the path and the
 * system's message for the errno value.
 */
#include "shell/app/data_folders.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace zarvo {
namespace {

TEST(DataFolders, AreTheUserFoldersJoinedWithTheIdentifier) {
  const WebDataFolders folders =
      web_data_folders("/home/u/.local/share", "/home/u/.cache", "studio.zarvo.photo");
  EXPECT_EQ(folders.data, "/home/u/.local/share/studio.zarvo.photo");
  EXPECT_EQ(folders.cache, "/home/u/.cache/studio.zarvo.photo");
}

TEST(DataFolders, ErrorNamesTheFolderAndTheSystemsReason) {
  EXPECT_EQ(folder_error("/ro/studio.zarvo.photo", EACCES),
            "Io { path: \"/ro/studio.zarvo.photo\", message: \"Permission denied (os error 13)\" }");
}

}  // namespace
}  // namespace zarvo
