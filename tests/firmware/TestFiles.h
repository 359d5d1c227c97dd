// Temporary files and folders for tests that go through the real file system.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace testfiles {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    // Named after the test, with a random part: several test programs (or several runs of
    // one) may work under the same temporary folder at once, and none may take another's.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string prefix = std::string("updatefw-") + (info ? info->name() : "test") + "-";
    std::replace(prefix.begin(), prefix.end(), '/', '_');
    std::random_device random;
    for (;;) {
      char suffix[9];
      std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
      path_ = std::filesystem::temp_directory_path() / (prefix + suffix);
      if (std::filesystem::create_directory(path_)) break;  // false: the name is taken
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of a file in the folder, as the program's functions take it.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::string& fileName, const std::string& bytes) {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << fileName;
}

inline std::string ReadBytes(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A path as the program writes it ('\' between folders) in the form std::filesystem
// takes on every platform: '/' serves on Windows too.
inline std::filesystem::path Portable(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return std::filesystem::path(path);
}

}  // namespace testfiles
