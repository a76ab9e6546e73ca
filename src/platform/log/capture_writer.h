#pragma once
// A writer that keeps every entry for inspection; tests install it and assert on level,
// message and fields.
// Thread-safety: Write and the queries may be called from many threads at once.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/log/logger.h"
#include "platform/log/writer.h"

namespace platform::log {

struct CapturedEntry {
  Level level;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;  // key, value text, in order

  // The value of the first field with this key.
  std::optional<std::string> Field(std::string_view key) const;
  bool HasField(std::string_view key) const { return Field(key).has_value(); }
};

class CaptureWriter final : public Writer {
 public:
  void Write(const Entry& entry) override;

  std::vector<CapturedEntry> Entries() const;
  // Entries whose message equals message exactly.
  std::vector<CapturedEntry> WithMessage(std::string_view message) const;
  size_t Count(std::string_view message) const { return WithMessage(message).size(); }
  bool Has(Level level, std::string_view message) const;
  // Every captured text (messages and field values) joined; for "never logged" checks.
  std::string AllText() const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<CapturedEntry> entries_;
};

// A logger at the given level writing into a fresh CaptureWriter.
std::pair<Logger, std::shared_ptr<CaptureWriter>> NewCaptureLogger(Level level = Level::kTrace);

}  // namespace platform::log
