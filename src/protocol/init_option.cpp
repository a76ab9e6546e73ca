/*
 * Turns one option line into a map of a single entry; only the first "=" separates, so "A=b=c"
 * gives the key A the value "b=c".
 */
#include "protocol/init_option.h"

#include "platform/base/strings.h"

namespace protocol {

platform::Result<std::map<std::string, std::string>> parseInitOptionLine(std::string_view line) {
  const platform::CutResult cut = platform::Cut(line, "=");
  const std::string_view key = platform::TrimSpace(cut.before);
  if (!cut.found || key.empty()) return platform::Errorf("invalid init option format: {}", line);
  return std::map<std::string, std::string>{{std::string(key), std::string(platform::TrimSpace(cut.after))}};
}

}  // namespace protocol
