#pragma once
// Where a stamp manager (stamp_manager.h) keeps the upload stamps so that a terminal that
// registers after a restart is told the stamps it had, and sends only what is new. The
// manager restores from the journal at construction and hands every stamp it sets to the
// journal; without a journal the stamps live in memory only.
//
// A stamp says "everything up to here is stored", so it must never be written before the
// data it covers: the manager's owner sets a stamp only after the upload's data has been
// committed, and the journal writes stamps in the order it receives them, after what was
// committed before. Nobody waits on a stamp write: a stamp lost in a crash only makes the
// terminal send data again, which the store recognises.
//
// Thread-safety: Restore is called once, at construction of the manager; Set may be called
// from many threads, and calls made one after another are stored in that order.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/stamps.h"

namespace orvex {

// Stored stamps by serial number (only the keys that were ever set).
using StoredStamps = std::unordered_map<std::string, model::StampMap>;

class StampJournal {
 public:
  virtual ~StampJournal() = default;
  // The stamps stored when the journal was opened, handed over once; later calls return
  // nothing.
  virtual StoredStamps Restore() = 0;
  // Stores the value of the terminal's stamp key, replacing the stored one.
  virtual void Set(const std::string& serialNumber, std::string_view key, int64_t value) = 0;
};

}  // namespace orvex
