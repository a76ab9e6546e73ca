/*
 * Delivers finished log lines to a descriptor or to memory, holding the output's own mutex for
 * each call so that threads sharing the object take turns.
 */
#include "platform/log/outputs.h"

#include <unistd.h>

#include "platform/base/fd_write.h"

namespace platform::log {

void FdOutput::WriteLine(std::string_view line) {
  std::lock_guard lock(mu_);
  (void)WriteAll(fd_, line);  // nowhere left to report a failing log output
}

// Callers share one object and thus one mutex; separate FdOutputs on this descriptor would not
// exclude each other.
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
