/*
 * Makes a uniquely named directory and removes it on destruction.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <system_error>

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvex-test-XXXXXX").string();
  // mkdtemp rewrites the X's in place, so pattern then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary directory";
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Empty after a failed creation; ec keeps filesystem errors from throwing.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
