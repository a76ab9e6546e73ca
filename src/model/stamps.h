#pragma once
// A device's upload stamps: one 64-bit value per kind of uploaded data ("ATTLOG",
// "OPERLOG", ...). A missing key and the value 0 both mean nothing has been recorded.
//
// A Stamps record is shared: the stamp manager that owns it writes it while request
// threads read it for the registration reply and for JSON. Every access goes through the
// record's own reader/writer lock, so a read never overlaps a write; readers that need
// several values take one Snapshot().
//
// Thread-safety: all member functions may be called from any thread at once.
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace model {

// The eleven stamp keys, in the order a fresh record is filled.
inline constexpr std::string_view kStampKeys[] = {"ATTLOG",    "OPERLOG", "ATTPHOTO", "BIODATA",
                                                  "IDCARD",    "ERRORLOG", "USERINFO", "FINGERTMP",
                                                  "FACE",      "USERPIC", "BIOPHOTO"};
// The six keys reported to a terminal at registration.
inline constexpr std::string_view kReportedStampKeys[] = {"ATTLOG", "OPERLOG", "ATTPHOTO",
                                                          "BIODATA", "IDCARD", "ERRORLOG"};

using StampMap = std::map<std::string, int64_t, std::less<>>;

class Stamps {
 public:
  Stamps() = default;
  explicit Stamps(StampMap values) : map_(std::move(values)) {}
  // A record holding the eleven keys, each 0.
  static std::shared_ptr<Stamps> NewFresh();

  void Set(std::string_view key, int64_t value);
  // The value under key (0 when absent).
  int64_t Get(std::string_view key) const;
  // A copy of every entry, taken under the lock.
  StampMap Snapshot() const;

 private:
  mutable std::shared_mutex mu_;
  StampMap map_;
};

// The six registration entries: "ATTLOGStamp" ... "ERRORLOGStamp", each the decimal value
// or "None" when absent or 0. An absent record counts as empty.
std::map<std::string, std::string> Convert(const Stamps* stamps);
// "KEY=value" for every non-zero entry in ascending key order, joined by ", ";
// "{empty}" when there is none (also for an absent record).
std::string String(const Stamps* stamps);

}  // namespace model
