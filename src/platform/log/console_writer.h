#pragma once
// The human-readable console form of an entry, one line each:
//
//   2025-03-01 10:15:00 INF > serial=ABC count=3 Attendance records added
//
// time, three-letter level, then (with a caller) the thread number and the caller, ">",
// the fields as key=value, and the message at the end (or right after ">"). With colour:
// grey time, green INF, yellow DBG, magenta TRC, red WRN/ERR/FTL/PNC, cyan ">" and keys,
// grey values, and an "error" field red as a whole. Control characters in the message,
// keys and values are escaped (\n, \r, \t, \u00XX; also DEL and U+0080 to U+009F), so
// every entry stays one line and none can pass for another.
// Thread-safety: Write may be called from many threads at once.
#include <memory>

#include "platform/log/writer.h"

namespace platform::log {

struct ConsoleOptions {
  bool color = true;
  bool quoteStrings = false;   // text values in double quotes with escapes
  bool endWithMessage = true;  // message at the end of the line, else right after ">"
};

class ConsoleWriter final : public Writer {
 public:
  // Colour is switched off when the environment asks for it (NO_COLOR set, TERM=dumb).
  ConsoleWriter(std::shared_ptr<Output> out, ConsoleOptions options);
  void Write(const Entry& entry) override;
  void Flush() override { out_->Flush(); }

  void Format(const Entry& entry, std::string& line) const;

 private:
  std::shared_ptr<Output> out_;
  ConsoleOptions opts_;
};

}  // namespace platform::log
