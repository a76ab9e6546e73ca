#include "platform/log/outputs.h"

#include <unistd.h>

#include <cerrno>

namespace platform::log {

void FdOutput::WriteLine(std::string_view line) {
  std::lock_guard lock(mu_);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log output
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::shared_ptr<Output> StderrOutput() {
  static const std::shared_ptr<Output> out = std::make_shared<FdOutput>(STDERR_FILENO);
  return out;
}

void MemoryOutput::WriteLine(std::string_view line) {
  std::lock_guard lock(mu_);
  lines_.emplace_back(line);
}

std::vector<std::string> MemoryOutput::Lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::string MemoryOutput::Text() const {
  std::lock_guard lock(mu_);
  std::string all;
  for (const auto& l : lines_) all += l;
  return all;
}

}  // namespace platform::log
