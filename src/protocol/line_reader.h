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

namespace protocol {

class LineReader {
 public:
  static constexpr size_t kMaxLineBytes = 65536;

  explicit LineReader(std::string_view data) : data_(data) {}

  // The next line, without its line ending, as a view into the data. False at the end of
  // the data or when reading stopped (Err() tells which).
  bool Next(std::string_view& line);
  // The number of the line last returned, counting from 1.
  size_t LineNumber() const { return lineNumber_; }
  // Why reading stopped before the end of the data; empty otherwise.
  const platform::Error& Err() const { return err_; }

 private:
  std::string_view data_;
  size_t pos_ = 0;
  size_t lineNumber_ = 0;
  platform::Error err_;
};

}  // namespace protocol
