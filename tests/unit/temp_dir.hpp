#pragma once
// A fresh temporary folder per test, removed with everything in it when the test ends. Its path is
// canonical, so it compares equal to the paths the commands resolve.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace zarvo::fixtures {

class TempDir {
 public:
  explicit TempDir(const std::string& tag = "test") {
    static std::atomic<int> counter = 0;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("zarvo-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    path_ = std::filesystem::canonical(path);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  operator const std::filesystem::path&() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(path_), std::filesystem::directory_iterator()));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace zarvo::fixtures
