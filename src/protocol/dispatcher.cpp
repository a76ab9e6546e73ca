#include "protocol/dispatcher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/base/strings.h"
#include "protocol/attlog_pattern.h"
#include "protocol/command_line.h"
#include "protocol/fields.h"
#include "protocol/init_option.h"
#include "platform/base/huge_pages.h"
#include "protocol/line_records.h"
#include "protocol/log_cap.h"
#include "protocol/package_logger.h"
#include "protocol/record_arena.h"
#include "protocol/record_converters.h"
#include "protocol/redact.h"
#include "protocol/typed_error.h"

namespace protocol {

namespace {

using model::ParsedItem;
using platform::Error;
using LineResult = platform::Result<std::optional<ParsedItem>>;

// Where the records of one line go: the body's arena, or (for a line parsed on its own)
// an allocation of their own.
struct Dispatch {
  RecordArena* arena = nullptr;
};

// The item of a line whose record was made, holding the record by reference.
template <class R>
LineResult Item(const Dispatch& d, model::DataType type, R&& record, std::string_view rawLine) {
  ParsedItem item;
  item.DataType = type;
  if (d.arena != nullptr) {
    item.Data = d.arena->Make(std::forward<R>(record));
  } else {
    item.Data = std::make_shared<std::remove_cvref_t<R>>(std::forward<R>(record));
  }
  item.RawLine = rawLine;
  return std::optional<ParsedItem>(std::move(item));
}

// Every failure of a line is a PARSE_ERROR. Its text quotes the line or parts of it and
// goes to the log and into the terminal's reply, so its secrets are masked here, once for
// every rule.
template <class... Args>
Error Fail(fmt::format_string<Args...> format, Args&&... args) {
  return platform::MakeError<TypedError>(kParseError,
                                         RedactSecrets(fmt::vformat(format, fmt::make_format_args(args...))));
}

void TraceLine(std::string_view message, std::string_view line, const Error& err = {}) {
  auto event = PackageLogger().Trace();
  if (event.Enabled()) event.Err(err).Str("line", RedactSecrets(line)).Msg(message);
}

// A key/value record kind: its keyword, its DataType, the name its fallback warning uses
// and its converter.
struct Kind {
  std::string_view keyword;
  model::DataType type;
  std::string_view name;
  LineResult (*convert)(const Dispatch& d, const Kind& kind, std::string_view dataPart, std::string_view rawLine);
};

// Runs a converter with tab separators, then with space separators. When both fail, the
// error is that of the reading the line's layout asks for: the tab reading when the data
// holds a tab, else the space reading.
template <class R, platform::Result<R> (*Convert)(std::string_view, std::string_view, std::string_view)>
LineResult ConvertPairs(const Dispatch& d, const Kind& kind, std::string_view dataPart, std::string_view rawLine) {
  platform::Result<R> rec = Convert(dataPart, "\t", "=");
  if (rec.ok()) return Item(d, kind.type, std::move(rec.value()), rawLine);
  const platform::Error tabError = rec.error();
  rec = Convert(dataPart, " ", "=");
  if (!rec.ok()) {
    const bool tabbed = dataPart.find('\t') != std::string_view::npos;
    return Fail("parsing {} data: {}", kind.type, (tabbed ? tabError : rec.error()).Text());
  }
  auto event = LineWarning();
  if (event.Enabled()) {
    event.Str("raw_line", RedactSecrets(rawLine))
        .Msgf("Parsed {} line using space separator fallback (non-standard device format)", kind.name);
  }
  return Item(d, kind.type, std::move(rec.value()), rawLine);
}

namespace dt = model::datatype;
constexpr std::array<Kind, 10> kKinds = {{
    {"USER", dt::kUserInfo, "USER", ConvertPairs<model::User, kvMapToUser>},
    {"FP", dt::kFingerTmp, "FP", ConvertPairs<model::Fingerprint, kvMapToFP>},
    {"FINGERTMP", dt::kFingerTmp, "FP", ConvertPairs<model::Fingerprint, kvMapToFP>},
    {"FACE", dt::kFace, "FACE", ConvertPairs<model::Face, kvMapToFace>},
    {"USERPIC", dt::kUserPic, "USERPIC", ConvertPairs<model::UserPhoto, kvMapToUserPhoto>},
    {"ATTPHOTO", dt::kAttPhoto, "ATTPHOTO", ConvertPairs<model::AttendancePhoto, kvMapToAttPhoto>},
    {"BIODATA", dt::kBioData, "BIODATA", ConvertPairs<model::BioData, kvMapToBioData>},
    {"BIOPHOTO", dt::kBioPhoto, "BIOPHOTO", ConvertPairs<model::BioPhoto, kvMapToBioPhoto>},
    {"ERRORLOG", dt::kErrorLog, "ERRORLOG", ConvertPairs<model::ErrorLog, kvMapToErrorLog>},
    {"IDCARD", dt::kIDCard, "IDCARD", ConvertPairs<model::IDCard, kvMapToIDCard>},
}};

const Kind* FindKind(std::string_view keyword) {
  for (const Kind& kind : kKinds) {
    if (kind.keyword == keyword) return &kind;
  }
  return nullptr;
}

bool Contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// Rule 5: "OPLOG <type>" before the first tab, then the tab-separated fields; nullopt when
// the head has another shape.
std::optional<LineResult> TryOpLog(const Dispatch& d, std::string_view line, std::string_view rawLine) {
  const platform::CutResult cut = platform::Cut(line, "\t");
  std::array<std::string_view, 3> head;
  if (SplitFields(cut.before, head) != 2 || head[0] != "OPLOG") {
    TraceLine("Line starts with OPLOG but not 'OPLOG Type\\t...'", line);
    return std::nullopt;
  }
  // The operation type, then the rest split at every tab; only the first seven count.
  std::array<std::string_view, 7> fields;
  fields[0] = head[1];
  size_t count = 1;
  size_t start = 0;
  const std::string_view rest = cut.after;
  while (true) {
    const size_t tab = rest.find('\t', start);
    const size_t end = tab == std::string_view::npos ? rest.size() : tab;
    if (count < fields.size()) fields[count] = rest.substr(start, end - start);
    ++count;
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  auto op = fieldsToOpLog(std::span<const std::string_view>(fields.data(), std::min(count, fields.size())));
  if (!op.ok()) return LineResult(Fail("parsing OPLOG fields: {}", op.error().Text()));
  return Item(d, dt::kOpLog, std::move(op.value()), rawLine);
}

// Rule 8: an attendance line; the first eleven fields are all a record uses.
LineResult ParseAttLog(const Dispatch& d, std::string_view line, std::string_view rawLine) {
  std::array<std::string_view, 11> fields;
  const size_t count = SplitFields(line, fields);
  constexpr size_t kMinFields = 5;
  if (count < kMinFields) {
    Error err = FieldCountError(line, kMinFields, count);
    TraceLine("Line matched ATTLOG pattern but failed field parsing", line, err);
    return Fail("parsing fields for potential ATTLOG: {}", err.Text());
  }
  auto rec = fieldsToAttLog(std::span<const std::string_view>(fields.data(), std::min(count, fields.size())));
  if (!rec.ok()) return Fail("converting fields to AttLog: {}", rec.error().Text());
  return Item(d, dt::kAttLog, std::move(rec.value()), rawLine);
}

// Room for one item per line, so that a large body is not moved around while it grows;
// bodies of very short lines (never a real upload) are left to grow on their own.
size_t ExpectedItems(std::string_view data) {
  constexpr size_t kShortestRealLine = 16;
  const size_t cap = data.size() / kShortestRealLine + 1;
  size_t lines = 1;
  for (const char *p = data.data(), *end = data.data() + data.size();
       lines < cap && (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr;
       ++p) {
    ++lines;
  }
  return lines;
}

// What ParsePayload logs once the body is read.
void LogParseEnd(const Error& err, size_t items) {
  if (err) LogError(err, "Error occurred during payload parsing");
  PackageLogger().Debug().Int("total_items_returned", items).Msg("Payload parsing finished");
}

LineResult DispatchLine(const Dispatch& d, std::string_view rawLine) {
  const std::string_view line = platform::TrimSpace(rawLine);
  if (line.empty()) return std::optional<ParsedItem>();

  if (line.starts_with("~DeviceName=")) {
    auto event = PackageLogger().Debug();
    if (event.Enabled()) {
      event.Str("raw_line", RedactSecrets(line))
          .Msg("Ignoring known protocol anomaly line (~DeviceName=...) at parser level.");
    }
    return std::optional<ParsedItem>();
  }

  const bool startsWithID = line.starts_with("ID=");
  if (startsWithID && Contains(line, '&')) {
    auto reply = parseCommandReplyLine(line);
    if (!reply.ok()) return Fail("parsing command reply: {}", reply.error().Text());
    return Item(d, dt::kCommandReply, std::move(reply.value()), rawLine);
  }

  if (line.starts_with("C:")) {
    auto cmd = parseCommandFromServerLine(line);
    if (!cmd.ok()) return Fail("parsing command from server: {}", cmd.error().Text());
    return Item(d, dt::kCommand, std::move(cmd.value()), rawLine);
  }

  if (line.starts_with("OPLOG ")) {
    if (auto result = TryOpLog(d, line, rawLine)) return std::move(*result);
  }

  const size_t firstTab = line.find('\t');
  const bool hasTab = firstTab != std::string_view::npos;
  const bool hasSpace = Contains(line, ' ');
  if (hasTab || hasSpace) {
    std::string_view keyword, dataPart;
    if (line.size() > 4 && line.starts_with("USER") && (line[4] == ' ' || line[4] == '\t')) {
      keyword = line.substr(0, 4);
      dataPart = line.substr(5);
    } else if (hasTab) {
      keyword = line.substr(0, firstTab);
      dataPart = line.substr(firstTab + 1);
    } else {
      keyword = line;
    }
    if (const Kind* kind = FindKind(keyword)) return kind->convert(d, *kind, dataPart, rawLine);
    TraceLine("Line did not match known prefix + tab/space format", line);
  }

  // ("C:" lines never get here.)
  if (!hasTab && !hasSpace && !startsWithID && Contains(line, '=') && !Contains(line, '&')) {
    auto option = parseInitOptionLine(line);
    if (option.ok()) return Item(d, dt::kInitOption, std::move(option.value()), rawLine);
    TraceLine("Failed parsing as init option line.", line, option.error());
  }

  if (MatchesAttLogPattern(line)) return ParseAttLog(d, line, rawLine);

  return Fail("line does not match any known protocol format: {}", line);
}

}  // namespace

LineResult dispatchingParser(std::string_view line) { return DispatchLine(Dispatch{}, line); }

PayloadResult ParsePayload(std::string_view data, const ParserOptions& options) {
  LoggerScope logTo(options.Logger);
  // The scanner's loop with the results kept as items straight away: a line error becomes
  // an "unknown" item in its place.
  PayloadResult out;
  out.items.reserve(ExpectedItems(data));
  platform::AdviseHugePages(out.items.data(), out.items.capacity() * sizeof(ParsedItem));
  RecordArena arena;
  const Dispatch d{&arena};
  out.err = detail::ScanLines<ParsedItem>(
      data, options, [&d](std::string_view line) { return DispatchLine(d, line); },
      [&out](ParsedItem&& item) {
        out.items.push_back(std::move(item));
        return true;
      },
      [&out](size_t lineNumber, const Error& cause) {
        ParsedItem& unknown = out.items.emplace_back();
        unknown.DataType = dt::kUnknown;
        unknown.Data = detail::LineError(lineNumber, cause);
        return true;
      });
  LogParseEnd(out.err, out.items.size());
  return out;
}

Error ParsePayloadInBatches(std::string_view data, const ParserOptions& options, size_t batchItems,
                            const std::function<bool(PayloadBatch&)>& onBatch) {
  LoggerScope logTo(options.Logger);
  if (batchItems == 0) batchItems = 1;
  PayloadBatch batch;
  batch.items.reserve(std::min(batchItems, ExpectedItems(data)));
  RecordArena arena;  // its blocks are freed as the items of earlier batches go
  const Dispatch d{&arena};
  size_t total = 0;
  // A full batch is handed over only when the next line's result arrives, so the batch
  // that ends the body is always the one marked last.
  auto makeRoom = [&]() {
    if (batch.items.size() + batch.errorLines < batchItems) return true;
    const bool more = onBatch(batch);
    batch.items.clear();
    batch.errorLines = 0;
    return more;
  };
  bool stopped = false;
  Error err = detail::ScanLines<ParsedItem>(
      data, options, [&d](std::string_view line) { return DispatchLine(d, line); },
      [&](ParsedItem&& item) {
        if (!makeRoom()) {
          stopped = true;
          return false;
        }
        batch.items.push_back(std::move(item));
        ++total;
        return true;
      },
      [&](size_t, const Error&) {
        if (!makeRoom()) {
          stopped = true;
          return false;
        }
        ++batch.errorLines;
        ++total;
        return true;
      });
  if (stopped) return err;
  LogParseEnd(err, total);
  batch.last = true;
  onBatch(batch);
  return err;
}

}  // namespace protocol
