#include "platform/sqlite/database.h"

#include <fmt/format.h>

namespace platform::sqlite {

Result<Sync> ParseSync(std::string_view text) {
  if (text == "normal") return Sync::kNormal;
  if (text == "full") return Sync::kFull;
  return Errorf("unknown sync level \"{}\" (normal or full)", text);
}

}  // namespace platform::sqlite
