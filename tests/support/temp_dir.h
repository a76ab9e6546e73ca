#pragma once
// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes away.
// Thread-safety: the object is not shared; the directory may be used from any thread.
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  // path() / name as text.
  std::string Join(const std::string& name) const { return (path_ / name).string(); }
  // Writes a file (creating its parent directories) below the directory; returns its path.
  std::filesystem::path WriteFile(std::string_view relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
