/*
 * Records the error for an overlong line, after which LineReader::Next keeps returning false.
 */
#include "protocol/line_reader.h"

namespace protocol {

bool LineReader::StopTooLong() {
  static const platform::Error err = platform::Error::New("bufio.Scanner: token too long");
  err_ = err;
  return false;
}

}  // namespace protocol
