#include "protocol/dispatcher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/strings.h"
#include "protocol/attlog_pattern.h"
#include "protocol/byte_search.h"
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

// Where the records of one line go: the arena of the body (or batch), which owns them,
// or (for a line parsed on its own) an allocation that the item owns.
struct Dispatch {
  RecordArena* arena = nullptr;
};

// The reading of a line writes its item, when it makes one, into an empty ParsedItem that
// the caller provides (in place, where the item is kept), and returns the line's error:
// an item is made exactly when the error is empty and item.HasData().

// Makes item the item of a line whose record was made, holding the record by reference.
// A record in the arena is referred to without ownership (an empty owner: no reference
// count to keep per line).
template <class R>
Error Item(const Dispatch& d, model::DataType type, R&& record, std::string_view rawLine, ParsedItem& item) {
  using T = std::remove_cvref_t<R>;
  item.DataType = type;
  if (d.arena != nullptr) {
    item.Data = std::shared_ptr<T>(std::shared_ptr<void>(), d.arena->Make(std::forward<R>(record)));
  } else {
    item.Data = std::make_shared<T>(std::forward<R>(record));
  }
  item.RawLine = rawLine;
  return Error();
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
  // Most lines pass here once, with tracing off.
  const platform::log::Logger& logger = PackageLogger();
  if (!logger.Enabled(platform::log::Level::kTrace)) return;
  logger.Trace().Err(err).Str("line", RedactSecrets(line)).Msg(message);
}

// A key/value record kind: its keyword, its DataType, the name its fallback warning uses
// and its converter.
struct Kind {
  std::string_view keyword;
  model::DataType type;
  std::string_view name;
  Error (*convert)(const Dispatch& d, const Kind& kind, std::string_view dataPart, std::string_view rawLine,
                   ParsedItem& item);
};

// Runs a converter with tab separators, then with space separators. When both fail, the
// error is that of the reading the line's layout asks for: the tab reading when the data
// holds a tab, else the space reading.
template <class R, platform::Result<R> (*Convert)(std::string_view, std::string_view, std::string_view)>
Error ConvertPairs(const Dispatch& d, const Kind& kind, std::string_view dataPart, std::string_view rawLine,
                   ParsedItem& item) {
  platform::Result<R> rec = Convert(dataPart, "\t", "=");
  if (rec.ok()) return Item(d, kind.type, std::move(rec.value()), rawLine, item);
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
  return Item(d, kind.type, std::move(rec.value()), rawLine, item);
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
  // Every keyword begins with a capital letter; the PIN that begins an attendance line
  // rarely does.
  if (keyword.empty() || keyword[0] < 'A' || keyword[0] > 'Z') return nullptr;
  for (const Kind& kind : kKinds) {
    if (kind.keyword == keyword) return &kind;
  }
  return nullptr;
}

bool Contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// line.starts_with(prefix) for a literal prefix, compared in place rather than through a
// library call: every line of a body passes these tests.
template <size_t N>
bool BeginsWith(std::string_view line, const char (&prefix)[N]) {
  return line.size() >= N - 1 && std::memcmp(line.data(), prefix, N - 1) == 0;
}

// Rule 5: "OPLOG <type>" before the first tab, then the tab-separated fields; nullopt when
// the head has another shape.
std::optional<Error> TryOpLog(const Dispatch& d, std::string_view line, std::string_view rawLine, ParsedItem& item) {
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
  if (!op.ok()) return Fail("parsing OPLOG fields: {}", op.error().Text());
  return Item(d, dt::kOpLog, std::move(op.value()), rawLine, item);
}

// Rule 8: an attendance line; the first eleven fields are all a record uses.
Error ParseAttLog(const Dispatch& d, std::string_view line, std::string_view rawLine, ParsedItem& item) {
  std::array<std::string_view, 11> fields;
  const size_t count = SplitFields(line, fields);
  constexpr size_t kMinFields = 5;
  if (count < kMinFields) {
    Error err = FieldCountError(line, kMinFields, count);
    TraceLine("Line matched ATTLOG pattern but failed field parsing", line, err);
    return Fail("parsing fields for potential ATTLOG: {}", err.Text());
  }
  model::AttendanceRecord rec;
  Error err = ReadAttLog(std::span<const std::string_view>(fields.data(), std::min(count, fields.size())), rec);
  if (err) return Fail("converting fields to AttLog: {}", err.Text());
  return Item(d, dt::kAttLog, std::move(rec), rawLine, item);
}

// The number of line feeds in data, counted a block at a time; counting stops once the
// count reaches limit (the result is then at least limit).
size_t CountLineFeeds(std::string_view data, size_t limit) {
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Per block of up to 255 16-byte steps, each byte lane counts its line feeds (a lane
  // cannot pass 255); the lanes are then summed.
  const __m128i lf = _mm_set1_epi8('\n');
  while (data.size() - i >= 16 && count < limit) {
    const size_t steps = std::min<size_t>(255, (data.size() - i) / 16);
    __m128i lanes = _mm_setzero_si128();
    for (size_t s = 0; s < steps; ++s, i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, lf));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < data.size() && count < limit; ++i) count += data[i] == '\n';
  return count;
}

// Room for one item per line (at most limit), so that a large body is not moved around
// while it grows; bodies of very short lines (never a real upload) are left to grow on
// their own.
size_t ExpectedItems(std::string_view data, size_t limit) {
  constexpr size_t kShortestRealLine = 16;
  const size_t cap = std::min(limit, data.size() / kShortestRealLine + 1);
  return std::min(cap, CountLineFeeds(data, cap) + 1);
}

// What ParsePayload logs once the body is read.
void LogParseEnd(const Error& err, size_t items) {
  if (err) LogError(err, "Error occurred during payload parsing");
  PackageLogger().Debug().Int("total_items_returned", items).Msg("Payload parsing finished");
}

Error DispatchLine(const Dispatch& d, std::string_view rawLine, ParsedItem& item) {
  const std::string_view line = detail::TrimLine(rawLine);
  if (line.empty()) return Error();

  if (BeginsWith(line, "~DeviceName=")) {
    auto event = PackageLogger().Debug();
    if (event.Enabled()) {
      event.Str("raw_line", RedactSecrets(line))
          .Msg("Ignoring known protocol anomaly line (~DeviceName=...) at parser level.");
    }
    return Error();
  }

  const bool startsWithID = BeginsWith(line, "ID=");
  if (startsWithID && Contains(line, '&')) {
    auto reply = parseCommandReplyLine(line);
    if (!reply.ok()) return Fail("parsing command reply: {}", reply.error().Text());
    return Item(d, dt::kCommandReply, std::move(reply.value()), rawLine, item);
  }

  if (BeginsWith(line, "C:")) {
    auto cmd = parseCommandFromServerLine(line);
    if (!cmd.ok()) return Fail("parsing command from server: {}", cmd.error().Text());
    return Item(d, dt::kCommand, std::move(cmd.value()), rawLine, item);
  }

  if (BeginsWith(line, "OPLOG ")) {
    if (auto result = TryOpLog(d, line, rawLine, item)) return std::move(*result);
  }

  const char* const tab = FindByte(line.data(), line.size(), '\t');
  const size_t firstTab = tab != nullptr ? static_cast<size_t>(tab - line.data()) : std::string_view::npos;
  const bool hasTab = firstTab != std::string_view::npos;
  // Looked for only where it decides something: a line without a tab.
  const bool hasSpace = !hasTab && Contains(line, ' ');
  if (hasTab || hasSpace) {
    std::string_view keyword, dataPart;
    if (line.size() > 4 && BeginsWith(line, "USER") && (line[4] == ' ' || line[4] == '\t')) {
      keyword = line.substr(0, 4);
      dataPart = line.substr(5);
    } else if (hasTab) {
      keyword = std::string_view(line.data(), firstTab);
      dataPart = std::string_view(tab + 1, line.size() - firstTab - 1);
    } else {
      keyword = line;
    }
    if (const Kind* kind = FindKind(keyword)) return kind->convert(d, *kind, dataPart, rawLine, item);
    TraceLine("Line did not match known prefix + tab/space format", line);
  }

  // ("C:" lines never get here.)
  if (!hasTab && !hasSpace && !startsWithID && Contains(line, '=') && !Contains(line, '&')) {
    auto option = parseInitOptionLine(line);
    if (option.ok()) return Item(d, dt::kInitOption, std::move(option.value()), rawLine, item);
    TraceLine("Failed parsing as init option line.", line, option.error());
  }

  // An attendance line of the common shape matches the pattern and reads as ParseAttLog
  // reads it; it is read in one pass.
  if (model::AttendanceRecord rec; ReadPlainAttLogLine(line, firstTab, rec)) {
    return Item(d, dt::kAttLog, std::move(rec), rawLine, item);
  }
  if (MatchesAttLogPattern(line, firstTab)) return ParseAttLog(d, line, rawLine, item);

  return Fail("line does not match any known protocol format: {}", line);
}

}  // namespace

platform::Result<std::optional<ParsedItem>> dispatchingParser(std::string_view line) {
  ParsedItem item;
  if (Error err = DispatchLine(Dispatch{}, line, item)) return err;
  if (!item.HasData()) return std::optional<ParsedItem>();
  return std::optional<ParsedItem>(std::move(item));
}

PayloadResult ParsePayload(std::string_view data, const ParserOptions& options) {
  LoggerScope logTo(options.Logger);
  // The scanner's loop with the results kept as items straight away: a line error becomes
  // an "unknown" item in its place.
  PayloadResult out;
  out.items.reserve(ExpectedItems(data, SIZE_MAX));
  platform::AdviseHugePages(out.items.data(), out.items.capacity() * sizeof(ParsedItem));
  out.records = std::make_shared<RecordArena>();
  const Dispatch d{out.records.get()};
  out.err = detail::ScanLines(
      data, options,
      [&d, &out](std::string_view line) {
        // The item is made in its place in the list; a line without one gives it back.
        ParsedItem& item = out.items.emplace_back();
        detail::LineStep step{DispatchLine(d, line, item)};
        if (step.err || !item.HasData()) out.items.pop_back();
        return step;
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
  batch.items.reserve(ExpectedItems(data, batchItems));
  // The records of the batch being filled, and those of the next one: a full batch is
  // handed over only when the next line's result arrives (so that the batch that ends the
  // body is always the one marked last), and that line's record is made before.
  std::array<RecordArena, 2> arenas;
  size_t filling = 0;
  Dispatch d{&arenas[filling]};
  size_t total = 0;
  const auto full = [&]() { return batch.items.size() + batch.errorLines >= batchItems; };
  auto makeRoom = [&]() {
    if (!full()) return true;
    const bool more = onBatch(batch);
    batch.items.clear();
    batch.errorLines = 0;
    arenas[filling].Reset();
    filling = 1 - filling;
    d.arena = &arenas[filling];
    return more;
  };
  bool stopped = false;
  Error err = detail::ScanLines(
      data, options,
      [&](std::string_view line) {
        if (!full()) {
          // The item is made in its place in the batch; a line without one gives it back.
          ParsedItem& item = batch.items.emplace_back();
          detail::LineStep step{DispatchLine(d, line, item)};
          if (step.err || !item.HasData()) {
            batch.items.pop_back();
          } else {
            ++total;
          }
          return step;
        }
        d.arena = &arenas[1 - filling];
        ParsedItem item;
        detail::LineStep step{DispatchLine(d, line, item)};
        if (step.err || !item.HasData()) return step;
        if (!makeRoom()) {
          stopped = true;
          step.stop = true;
          return step;
        }
        batch.items.push_back(std::move(item));
        ++total;
        return step;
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
