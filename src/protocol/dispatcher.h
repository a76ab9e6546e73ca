#pragma once
// The upload line grammar: ParsePayload reads an upload body (the data upload of
// "/iclock/cdata" and the command replies of "/iclock/devicecmd") into ParsedItems, one
// per line that yields a record, with dispatchingParser deciding for each line which
// record kind it is.
//
// Thread-safety: safe to call from many threads at once; nothing is kept between calls.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "platform/base/error.h"
#include "platform/base/result.h"
#include "protocol/scanner.h"

namespace protocol {

class RecordArena;

struct PayloadResult {
  std::vector<model::ParsedItem> items;
  // The first line error ("line %d: %w"), or the scanner error when no line failed.
  platform::Error err;
  // Owns the records that the items refer to.
  std::shared_ptr<RecordArena> records;
};

// Parses every line of data with dispatchingParser (ParseDataWithScanner under options).
// With ContinueOnError on, each failing line becomes an item of DataType "unknown" whose
// Data is the line's error and whose RawLine is empty, so one bad line never loses the
// good ones.
//
// Lifetime: every item's RawLine is a view into data; the caller keeps data alive (and
// unchanged) for as long as it reads RawLine. The records are owned by the result
// (records), not by the items: they outlive data, and live as long as the result (or
// whatever its records pointer was moved to); an item's pointer to its record does not
// keep the record alive.
PayloadResult ParsePayload(std::string_view data, const ParserOptions& options);

// A part of a body parsed by ParsePayloadInBatches.
struct PayloadBatch {
  // The items of the lines that yielded a record, in line order (no "unknown" items).
  std::vector<model::ParsedItem> items;
  // How many lines of this part failed to parse.
  size_t errorLines = 0;
  // No batch follows.
  bool last = false;
};

// Parses data as ParsePayload does (same rules, same log entries) but hands the results
// over in batches as it goes, so that the records held at once stay bounded whatever the
// size of the body: each batch covers at most batchItems results (items and failed lines
// together). A failed line is counted in its batch and its error dropped; only the overall
// error is kept, and it is what this function returns.
//
// A body of at most batchItems results gives exactly one batch, marked last, handed over
// after everything ParsePayload logs at its end; in general the last batch follows those
// entries. onBatch returns false to stop: the rest of the body is not read and no further
// batch comes. The batch's items and their records are the callee's to move from; the
// records live until onBatch returns (their memory then serves the next batch), so a
// callee that keeps a record moves or copies it out. RawLine views point into data.
platform::Error ParsePayloadInBatches(std::string_view data, const ParserOptions& options, size_t batchItems,
                                      const std::function<bool(PayloadBatch&)>& onBatch);

// One line (already trimmed; it is trimmed once more) to its item, the first rule that
// applies deciding:
//  1. empty: no item;
//  2. "~DeviceName=...": a known anomaly, no item;
//  3. "ID=" and an "&": a command reply ("command_reply");
//  4. "C:": a command line ("command");
//  5. "OPLOG <type>\t...": an operation log ("oplog");
//  6. a tab or space: "USER" + space/tab, or a keyword before the first tab (FP,
//     FINGERTMP, FACE, USERPIC, ATTPHOTO, BIODATA, BIOPHOTO, ERRORLOG, IDCARD) and
//     key/value pairs, read with tab separators and then with space separators;
//  7. one "Key=Value" without tab, "&" or space: an option ("init_option");
//  8. the attendance shape (attlog_pattern.h): an attendance record ("attlog");
//  9. anything else fails with "line does not match any known protocol format: %s".
// Failures of rules 3 to 9 are PARSE_ERROR TypedErrors. RawLine is set to line. The item
// owns its record.
platform::Result<std::optional<model::ParsedItem>> dispatchingParser(std::string_view line);

}  // namespace protocol
