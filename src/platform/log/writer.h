#pragma once
// What a logger hands to its writers: one finished entry, and the writer and output
// interfaces that turn entries into lines.
//
// An Entry is a view valid only during the Write call that receives it.
// Thread-safety: a logger calls Write from any thread at once; every Writer and Output
// implementation must allow that.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/time.h"
#include "platform/log/level.h"

namespace platform::log {

enum class FieldKind : uint8_t {
  kString,  // value is the raw text
  kNumber,  // value is the number's text
  kBool,    // "true" / "false"
  kNull,    // "null"
  kJSON,    // value is a JSON object or array
};

struct FieldView {
  std::string_view key;
  std::string_view value;
  FieldKind kind;
};

struct Entry {
  Level level;
  Time time;
  std::string_view timeText;  // time in the logger's layout
  bool hasCaller = false;
  std::string_view caller;      // "dir/file.cpp:42" (or the full path)
  std::string_view callerFunc;  // the function's name
  uint64_t thread = 0;          // the writing thread's number
  std::span<const FieldView> fields;
  std::string_view message;
};

// Turns entries into output.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(const Entry& entry) = 0;
  // Pushes buffered output to its destination (before the process ends on a fatal entry).
  virtual void Flush() {}
};

// Where formatted lines go.
class Output {
 public:
  virtual ~Output() = default;
  // Writes one complete line (it ends with a line feed).
  virtual void WriteLine(std::string_view line) = 0;
  virtual void Flush() {}
};

// Builds one line with format(line) and writes it to out. The line is built in a buffer
// kept per thread (one per caller of this template), so a steady stream of entries
// allocates nothing; a buffer that an unusually long line grew past 64 KiB is released.
template <class Format>
void WriteFormattedLine(Output& out, Format&& format) {
  thread_local std::string line;
  line.clear();
  format(line);
  out.WriteLine(line);
  if (line.capacity() > 64 * 1024) std::string().swap(line);
}

}  // namespace platform::log
