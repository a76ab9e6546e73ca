/*
 * Reads a process's memory figures from its /proc files and resets its peak counter; a file that
 * cannot be opened yields -1 or false.
 */
#include "support/process_memory.h"

#include <unistd.h>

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
    // Drops the rest of the line, so only the first word of a line is compared with the key.
    std::getline(in, word);
  }
  return -1;
}

long long ResidentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long long total = 0, resident = -1;
  statm >> total >> resident;
  // statm counts pages: 300 pages of 4096 bytes give 1228800.
  return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

bool ResetPeakResident(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  return static_cast<bool>(out.flush());
}

}  // namespace test_support
