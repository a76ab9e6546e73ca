#include "support/process_memory.h"

#include <fstream>
#include <string>

namespace test_support {

long long ProcessStatusBytes(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string key = std::string(field) + ":";
  std::string word;
  while (in >> word) {
    if (word == key) {
      long long kb = -1;
      in >> kb;
      return kb < 0 ? -1 : kb * 1024;
    }
    std::getline(in, word);
  }
  return -1;
}

bool ResetPeakResident(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  return static_cast<bool>(out.flush());
}

}  // namespace test_support
