#include "protocol/line_reader.h"

#include "protocol/byte_search.h"

namespace protocol {

namespace {

const platform::Error& ErrTooLong() {
  static const platform::Error err = platform::Error::New("bufio.Scanner: token too long");
  return err;
}
}  // namespace

bool LineReader::Next(std::string_view& line) {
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
    err_ = ErrTooLong();
    return false;
  }
  if (len > 0 && start[len - 1] == '\r') --len;
  line = std::string_view(start, len);
  ++lineNumber_;
  return true;
}

}  // namespace protocol
