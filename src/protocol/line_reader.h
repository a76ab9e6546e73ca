#pragma once
// Splits a body into lines the way terminals send them: a line ends at a line feed, a
// carriage return just before it is dropped, and the last line needs no line feed.
//
// A line may take at most kMaxLineBytes bytes together with its line ending (the end of
// the data counts as a one-byte ending). A longer line stops the reading with the error
// "bufio.Scanner: token too long"; lines after it are not read. Each line is looked for
// within that window only, so a hostile body costs time linear in its size.
//
// Thread-safety: a LineReader belongs to one thread; it only reads the data it was given,
// which must outlive it.
#include <cstddef>
#include <string_view>

#include "platform/base/error.h"
#include "protocol/byte_search.h"

namespace protocol {

class LineReader {
 public:
  static constexpr size_t kMaxLineBytes = 65536;

  explicit LineReader(std::string_view data) : data_(data) {}

  // The next line, without its line ending, as a view into the data. False at the end of
  // the data or when reading stopped (Err() tells which). In line: every line of a body
  // comes through here.
  bool Next(std::string_view& line);
  // The number of the line last returned, counting from 1.
  size_t LineNumber() const { return lineNumber_; }
  // Why reading stopped before the end of the data; empty otherwise.
  const platform::Error& Err() const { return err_; }

 private:
  // Stops the reading at a line longer than kMaxLineBytes.
  bool StopTooLong();

  std::string_view data_;
  size_t pos_ = 0;
  size_t lineNumber_ = 0;
  platform::Error err_;
};

inline bool LineReader::Next(std::string_view& line) {
  if (err_ || pos_ >= data_.size()) return false;
  const size_t left = data_.size() - pos_;
  // A line of n bytes needs n + 1 bytes of room with its ending, so a line feed found
  // within the first kMaxLineBytes bytes ends a line that fits.
  const size_t window = left < kMaxLineBytes ? left : kMaxLineBytes;
  const char* start = data_.data() + pos_;
  const char* nl = FindByte(start, window, '\n');
  size_t len;
  if (nl != nullptr) {
    len = static_cast<size_t>(nl - start);
    pos_ += len + 1;
  } else if (left < kMaxLineBytes) {
    len = left;  // the last line, without a line feed
    pos_ = data_.size();
  } else {
    return StopTooLong();
  }
  if (len > 0 && start[len - 1] == '\r') --len;
  line = std::string_view(start, len);
  ++lineNumber_;
  return true;
}

}  // namespace protocol
