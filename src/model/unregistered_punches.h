#pragma once
// The failure of a push of punches to the HR system that says which of them were not
// registered: their positions in the pushed list, ascending. The node takes the text of
// the failure it wraps, so the message a caller shows or logs is the failure's own, and
// Is/As still reach that failure.
//
// Thread-safety: immutable once built, like every error.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/base/error.h"

namespace model {

class UnregisteredPunches final : public platform::ErrorNode {
 public:
  UnregisteredPunches(const platform::Error& failure, std::vector<uint32_t> positions)
      : ErrorNode(failure.Text(), failure), positions_(std::move(positions)) {}
  const std::vector<uint32_t>& positions() const noexcept { return positions_; }

 private:
  std::vector<uint32_t> positions_;
};

}  // namespace model
