/*
 * Copies log entries into owned strings and answers queries about them, with one mutex guarding
 * the stored list. Queries return copies, so a result stays valid after later writes or a Clear.
 */
#include "platform/log/capture_writer.h"

namespace platform::log {

std::optional<std::string> CapturedEntry::Field(std::string_view key) const {
  for (const auto& [k, v] : fields) {
    if (k == key) return v;
  }
  return std::nullopt;
}

void CaptureWriter::Write(const Entry& entry) {
  // The fields are views into an event buffer that is reused once the writers return, so their
  // text has to be copied here. Copying before taking the lock leaves one move inside it.
  CapturedEntry c{entry.level, std::string(entry.message), {}};
  c.fields.reserve(entry.fields.size());
  for (const FieldView& f : entry.fields) c.fields.emplace_back(std::string(f.key), std::string(f.value));
  std::lock_guard lock(mu_);
  entries_.push_back(std::move(c));
}

std::vector<CapturedEntry> CaptureWriter::Entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

std::vector<CapturedEntry> CaptureWriter::WithMessage(std::string_view message) const {
  std::lock_guard lock(mu_);
  std::vector<CapturedEntry> out;
  for (const auto& e : entries_) {
    if (e.message == message) out.push_back(e);
  }
  return out;
}

bool CaptureWriter::Has(Level level, std::string_view message) const {
  std::lock_guard lock(mu_);
  for (const auto& e : entries_) {
    if (e.level == level && e.message == message) return true;
  }
  return false;
}

std::string CaptureWriter::AllText() const {
  std::lock_guard lock(mu_);
  std::string all;
  for (const auto& e : entries_) {
    all.append(e.message).push_back('\n');
    for (const auto& [k, v] : e.fields) all.append(k).append("=").append(v).push_back('\n');
  }
  return all;
}

void CaptureWriter::Clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

std::pair<Logger, std::shared_ptr<CaptureWriter>> NewCaptureLogger(Level level) {
  auto writer = std::make_shared<CaptureWriter>();
  // The logger and the caller share ownership of the writer, so it can still be queried after the
  // logger is gone.
  return {Logger({writer}, LoggerOptions{level, std::string(kDefaultTimeLayout), 0}), writer};
}

}  // namespace platform::log
