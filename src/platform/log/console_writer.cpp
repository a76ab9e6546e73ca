/*
 * Turns a log entry into one line of terminal text and passes it to the shared output. Write has
 * WriteFormattedLine call Format, which appends the parts in display order, adding colour codes
 * where enabled. Message, keys and values go through escaping, since they may hold arbitrary
 * bytes.
 */
#include "platform/log/console_writer.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/json_escape.h"

namespace platform::log {
namespace {

constexpr const char* kReset = "\x1b[0m";
constexpr const char* kRed = "\x1b[31m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kYellow = "\x1b[33m";
constexpr const char* kMagenta = "\x1b[35m";
constexpr const char* kCyan = "\x1b[36m";
constexpr const char* kGrey = "\x1b[90m";

const char* LevelColor(Level l) {
  switch (l) {
    case Level::kTrace: return kMagenta;
    case Level::kDebug: return kYellow;
    case Level::kInfo: return kGreen;
    default: return kRed;
  }
}

// NO_COLOR counts only when it is non-empty. An unset TERM still allows colour; only the exact
// value "dumb" forbids it.
bool ColorAllowed() {
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && noColor[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  return !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

constexpr char kHex[] = "0123456789abcdef";

// Appends text with its control characters escaped — \n, \r, \t, and \u00XX for the
// other C0 controls, DEL and the C1 controls (U+0080 to U+009F) — so that no message or
// value can end the line, start a forged one or drive the terminal.
void AppendEscaped(std::string& line, std::string_view text) {
  // Bytes from start up to i are plain text not yet copied; they are appended in one run when an
  // escape is due, and the remainder after the loop.
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned code = c;
    size_t len = 1;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next < 0x80 || next > 0x9F) continue;
      code = next;
      len = 2;
    } else if (c >= 0x20 && c != 0x7F) {
      continue;
    }
    line.append(text.data() + start, i - start);
    switch (code) {
      case '\n': line.append("\\n"); break;
      case '\r': line.append("\\r"); break;
      case '\t': line.append("\\t"); break;
      default: {
        const char u[6] = {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 0xF]};
        line.append(u, sizeof u);
      }
    }
    // Steps over the second byte of a C1 pair, which would otherwise be copied after its own
    // escape.
    i += len - 1;
    start = i + 1;
  }
  line.append(text.data() + start, text.size() - start);
}

}  // namespace

ConsoleWriter::ConsoleWriter(std::shared_ptr<Output> out, ConsoleOptions options)
    : out_(std::move(out)), opts_(options) {
  if (opts_.color && !ColorAllowed()) opts_.color = false;
}

void ConsoleWriter::Format(const Entry& e, std::string& line) const {
  const bool c = opts_.color;
  auto paint = [&](const char* color, std::string_view text) {
    if (c) line.append(color);
    line.append(text);
    if (c) line.append(kReset);
  };

  paint(kGrey, e.timeText);
  line.push_back(' ');
  paint(LevelColor(e.level), LevelAbbrev(e.level));
  line.push_back(' ');
  if (e.hasCaller) {
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, e.thread);
    line.append(tmp, r.ptr);
    line.push_back(' ');
    line.append(e.caller);
    line.push_back(' ');
  }
  paint(kCyan, ">");

  auto message = [&] {
    if (!e.message.empty()) {
      line.push_back(' ');
      AppendEscaped(line, e.message);
    }
  };
  if (!opts_.endWithMessage) message();

  auto value = [&](const FieldView& f) {
    if (f.kind == FieldKind::kString && opts_.quoteStrings) {
      AppendJSONQuoted(line, f.value, false);
    } else {
      AppendEscaped(line, f.value);
    }
  };
  for (const FieldView& f : e.fields) {
    line.push_back(' ');
    // A null error means nothing failed, so it keeps the ordinary colours.
    if (f.key == "error" && f.kind != FieldKind::kNull) {
      if (c) line.append(kRed);
      AppendEscaped(line, f.key);
      line.push_back('=');
      value(f);
      if (c) line.append(kReset);
    } else {
      if (c) line.append(kCyan);
      AppendEscaped(line, f.key);
      line.push_back('=');
      // The reset ends the key's cyan before grey starts for the value.
      if (c) line.append(kReset).append(kGrey);
      value(f);
      if (c) line.append(kReset);
    }
  }
  if (opts_.endWithMessage) message();
  line.push_back('\n');
}

void ConsoleWriter::Write(const Entry& entry) {
  WriteFormattedLine(*out_, [&](std::string& line) { Format(entry, line); });
}

}  // namespace platform::log
