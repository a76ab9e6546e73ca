/*
 * Writes a log entry as one JSON object followed by a line feed. Write has WriteFormattedLine call
 * Format, which appends to the line it is given and keeps no state.
 */
#include "platform/log/json_line_writer.h"

#include <charconv>
#include <string>

#include "platform/base/json_escape.h"

namespace platform::log {

void JSONLineWriter::Format(const Entry& e, std::string& line) {
  line.append("{\"time\":");
  AppendJSONQuoted(line, e.timeText, false);
  line.append(",\"level\":\"").append(LevelName(e.level)).push_back('"');
  if (e.hasCaller) {
    line.append(",\"caller\":");
    AppendJSONQuoted(line, e.caller, false);
    line.append(",\"callerfunc\":");
    AppendJSONQuoted(line, e.callerFunc, false);
    line.append(",\"thread\":");
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, e.thread);
    line.append(tmp, r.ptr);
  }
  for (const FieldView& f : e.fields) {
    line.push_back(',');
    AppendJSONQuoted(line, f.key, false);
    line.push_back(':');
    if (f.kind == FieldKind::kString) {
      AppendJSONQuoted(line, f.value, false);
    } else {
      // Numbers and the arrays or objects built by Event are JSON text already; quoting them would
      // turn 3 into "3".
      line.append(f.value);
    }
  }
  // An empty message leaves the member out altogether instead of writing "".
  if (!e.message.empty()) {
    line.append(",\"message\":");
    AppendJSONQuoted(line, e.message, false);
  }
  line.append("}\n");
}

void JSONLineWriter::Write(const Entry& entry) {
  WriteFormattedLine(*out_, [&](std::string& line) { Format(entry, line); });
}

}  // namespace platform::log
