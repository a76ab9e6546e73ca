#pragma once
// The structured form of an entry: one JSON object per line with "time", "level", then
// "caller", "callerfunc" and "thread" when the logger records the caller, the fields in
// the order added, and "message" last.
// Thread-safety: Write may be called from many threads at once.
#include <memory>

#include "platform/log/writer.h"

namespace platform::log {

class JSONLineWriter final : public Writer {
 public:
  explicit JSONLineWriter(std::shared_ptr<Output> out) : out_(std::move(out)) {}
  void Write(const Entry& entry) override;
  void Flush() override { out_->Flush(); }

  // Appends the line (with its line feed) for entry to line.
  static void Format(const Entry& entry, std::string& line);

 private:
  std::shared_ptr<Output> out_;
};

}  // namespace platform::log
