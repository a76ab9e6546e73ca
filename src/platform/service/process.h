#pragma once
// Running another program to its end and collecting what it printed.
// Thread-safety: may be called from any thread.
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace platform::service {

struct ProcessResult {
  int exitCode = 0;  // the exit status; 128 + the signal's number when a signal ended it
  std::string output;  // standard output and standard error, interleaved as written
};

// Runs program (an absolute path; no shell and no search of PATH) with args, standard
// input from /dev/null, and waits for it. Fails only when it cannot be started.
Result<ProcessResult> RunProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform::service
