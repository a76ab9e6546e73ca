/*
 * Ties a temporary directory to the lifetime of one object and adds helpers that read and write
 * whole text files.
 */
#pragma once
// A fresh directory under /tmp for one test, removed with its contents afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::service::testing {

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/orvex-service-XXXXXX";
    EXPECT_NE(::mkdtemp(tmpl), nullptr);
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the directory while the other object still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

}  // namespace platform::service::testing
