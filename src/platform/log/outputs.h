#pragma once
// Destinations for formatted log lines.
// Thread-safety: every Output here may be written from many threads at once.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/writer.h"

namespace platform::log {

// Writes each line to a file descriptor with one write(2) per line, serialised.
class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  void WriteLine(std::string_view line) override;

 private:
  int fd_;
  std::mutex mu_;
};

// The shared output on the standard error stream.
std::shared_ptr<Output> StderrOutput();

// Keeps every line in memory; for tests.
class MemoryOutput final : public Output {
 public:
  void WriteLine(std::string_view line) override;
  std::vector<std::string> Lines() const;
  std::string Text() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Drops everything; for benchmarks.
class DiscardOutput final : public Output {
 public:
  void WriteLine(std::string_view) override {}
};

}  // namespace platform::log
