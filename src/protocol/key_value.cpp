/*
 * Copies the views that ScanPairs reports into a map that owns its strings; when a piece fails,
 * the pairs gathered before it are discarded.
 */
#include "protocol/key_value.h"

namespace protocol {

platform::Result<std::map<std::string, std::string>> KeyValueParser(std::string_view line,
                                                                    std::string_view pairSeparator,
                                                                    std::string_view keyValueSeparator) {
  std::map<std::string, std::string> pairs;
  platform::Error err =
      ScanPairs(line, pairSeparator, keyValueSeparator, [&](std::string_view key, std::string_view value) {
        // Overwriting makes the later pair win: "A=1&A=2" split at "&" gives 2.
        pairs.insert_or_assign(std::string(key), std::string(value));
      });
  if (err) return err;
  return pairs;
}

}  // namespace protocol
