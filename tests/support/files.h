#pragma once
// Reading and writing whole files in tests.
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Replaces the file's content with text.
void WriteTextFile(const std::filesystem::path& path, std::string_view text);

}  // namespace test_support
