#pragma once
// The two positional record layouts of upload bodies: attendance lines (ATTLOG, fields
// separated by white space) and operation-log lines (OPLOG, fields separated by tabs).
//
// Number fields never fail a line: an integer field that is not a signed 64-bit decimal
// (out-of-range numbers included) is stored as 0, a real field that does not read as a
// 64-bit floating-point number as 0.0, each with a warning carrying the fields error,
// field (the record field's name) and value. Only a missing field or a bad time fails.
// Times are the terminal's wall-clock reading "YYYY-MM-DD hh:mm:ss" (the hour may have one digit,
// month, day, minute and second have two), held in UTC.
//
// Thread-safety: pure functions (apart from logging on the codec's logger).
#include <span>
#include <string_view>

#include "model/records.h"
#include "platform/base/result.h"

namespace protocol {

// PIN, date, time, Status, Verify, then optionally Workcode, Reserved1, Reserved2,
// MaskFlag ("1" is true), Temperature, ConvTemperature; further fields are ignored.
// Fewer than 5 fields fail with "expected at least 5 whitespace-separated fields for
// ATTLOG, got %d"; a bad time with "failed to parse attlog time '%s %s': %w".
platform::Result<model::AttendanceRecord> fieldsToAttLog(std::span<const std::string_view> fields);
// The same, reading into a default record that the caller provides (the upload parser
// makes it where it is kept); on an error, rec is left as it was.
platform::Error ReadAttLog(std::span<const std::string_view> fields, model::AttendanceRecord& rec);

// The shape nearly every terminal sends, read in one pass: a PIN of printable ASCII
// without spaces, a tab, "YYYY-MM-DD hh:mm:ss" (a valid reading), a tab, then at least
// Status and Verify (fields split as SplitFields splits them). True with rec
// filled exactly as ReadAttLog fills it from the line's fields (the same warnings
// included). False for any other line, with rec untouched and nothing logged: the line
// then takes the general reading, which also tells what is wrong with it. firstTab is
// the position of the line's first tab.
bool ReadPlainAttLogLine(std::string_view line, size_t firstTab, model::AttendanceRecord& rec);

// Type, Who, Time, Value1, Value2, Value3, Reserved; further fields are ignored. Fewer
// than 7 fail with "expected at least 7 tab-separated fields for OPLOG, got %d"; a bad
// time with "failed to parse opTime '%s': %w".
platform::Result<model::OperationLog> fieldsToOpLog(std::span<const std::string_view> fields);

}  // namespace protocol
