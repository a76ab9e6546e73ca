#include "support/temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <fstream>
#include <system_error>

namespace test_support {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvex-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::WriteFile(std::string_view relative, std::string_view content) const {
  std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return file;
}

}  // namespace test_support
