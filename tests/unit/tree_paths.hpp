#pragma once
// The source and build folders of the build that compiled the test, so a test program finds its
// fixtures and the program's tools from whatever folder it is started in.

#include <filesystem>

namespace zarvo::fixtures {

inline const std::filesystem::path source_dir{ZARVO_TEST_SOURCE_DIR};
inline const std::filesystem::path build_dir{ZARVO_TEST_BUILD_DIR};

}  // namespace zarvo::fixtures
