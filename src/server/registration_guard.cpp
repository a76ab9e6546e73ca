/*
 * Decides whether a terminal is served by comparing the request's address with the one last
 * recorded for its serial number. Registered and Admits both strip the port through addressOf, so
 * the book stores and compares the same form. The book sends a new or changed address to its
 * journal first and to memory only on success. A refusal passes a per-serial time check before it
 * is logged.
 */
#include "server/registration_guard.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

namespace server {

namespace {
constexpr platform::Duration kWarnInterval = std::chrono::minutes(1);
}  // namespace

InMemoryRegistrationBook::InMemoryRegistrationBook(size_t capacity, std::shared_ptr<RegistrationJournal> journal)
    : capacity_(std::max<size_t>(capacity, 1)), journal_(std::move(journal)) {
  if (!journal_) return;
  // Oldest first matters: each apply puts its entry at the front, so the latest ends up there.
  // Entries beyond the capacity drop out of memory without a journal write.
  for (const auto& [serialNumber, address] : journal_->Restore()) apply(serialNumber, address);
}

platform::Error InMemoryRegistrationBook::Record(const std::string& serialNumber, const std::string& address) {
  std::lock_guard writing(writeMu_);  // memory cannot change between the look below and apply
  if (journal_) {
    bool unchanged = false;
    std::optional<std::string> forgotten;
    {
      std::shared_lock lock(mu_);
      if (auto it = index_.find(serialNumber); it != index_.end()) {
        unchanged = it->second->second == address;
      } else if (byAge_.size() >= capacity_) {
        // Names the entry that apply will drop, so journal and memory forget the same terminal: at
        // capacity 2, with A then B recorded, a new C forgets A.
        forgotten = byAge_.back().first;
      }
    }
    if (!unchanged) {
      if (platform::Error err = journal_->Record(serialNumber, address, forgotten)) return err;
    }
  }
  apply(serialNumber, address);
  return {};
}

void InMemoryRegistrationBook::apply(const std::string& serialNumber, const std::string& address) {
  std::unique_lock lock(mu_);
  if (auto it = index_.find(serialNumber); it != index_.end()) {
    it->second->second = address;
    // Splicing relinks the node without moving it, so the iterator and key view in index_ stay
    // valid.
    byAge_.splice(byAge_.begin(), byAge_, it->second);
    return;
  }
  if (byAge_.size() >= capacity_) {
    index_.erase(byAge_.back().first);
    byAge_.pop_back();
  }
  byAge_.emplace_front(serialNumber, address);
  index_.emplace(byAge_.front().first, byAge_.begin());
}

std::optional<std::string> InMemoryRegistrationBook::AddressOf(const std::string& serialNumber) const {
  std::shared_lock lock(mu_);
  auto it = index_.find(serialNumber);
  if (it == index_.end()) return std::nullopt;
  return it->second->second;
}

std::string_view addressOf(std::string_view remoteAddr) {
  if (remoteAddr.starts_with('[')) {
    const size_t close = remoteAddr.find(']');
    // For "[::1]:80" close is 4, so three characters from position 1 give "::1"; without a closing
    // bracket the whole text is returned.
    return close == std::string_view::npos ? remoteAddr : remoteAddr.substr(1, close - 1);
  }
  // Without a colon rfind gives npos, which keeps the whole text.
  return remoteAddr.substr(0, remoteAddr.rfind(':'));
}

RegistrationGuard::RegistrationGuard(std::shared_ptr<RegistrationBook> book,
                                     std::shared_ptr<const platform::Clock> clock)
    : book_(std::move(book)), clock_(std::move(clock)) {}

platform::Error RegistrationGuard::Registered(const std::string& serialNumber, std::string_view remoteAddr) {
  return book_->Record(serialNumber, std::string(addressOf(remoteAddr)));
}

bool RegistrationGuard::Admits(const platform::log::Logger& logger, const std::string& serialNumber,
                               std::string_view remoteAddr, std::string_view path) {
  const std::string_view address = addressOf(remoteAddr);
  const std::optional<std::string> registered = book_->AddressOf(serialNumber);
  if (registered && *registered == address) return true;
  if (warningDue(serialNumber)) {
    logger.Warn()
        .Str("serial", serialNumber)
        .Str("remote", address)
        .Str("path", path)
        .Str("reason", registered ? "registered from another address" : "never registered with the key")
        .Msg("Device not registered");
  }
  return false;
}

bool RegistrationGuard::warningDue(const std::string& serialNumber) {
  const platform::Time now = clock_->Now();
  std::lock_guard lock(warnMu_);
  if (auto it = lastWarned_.find(serialNumber); it != lastWarned_.end()) {
    // Suppressed refusals leave the stored time alone, so a terminal that keeps polling is still
    // logged: after a warning at 0 s, one at 30 s is silent and one at 60 s is due.
    if (now.Sub(it->second) < kWarnInterval) return false;
    it->second = now;
    return true;
  }
  if (lastWarned_.size() >= kMaxWarnedSerials) {
    std::erase_if(lastWarned_, [&](const auto& entry) { return now.Sub(entry.second) >= kWarnInterval; });
    // Still full: this many serial numbers were refused within a minute; stay quiet about
    // new ones until older entries expire.
    if (lastWarned_.size() >= kMaxWarnedSerials) return false;
  }
  lastWarned_.emplace(serialNumber, now);
  return true;
}

}  // namespace server
