/*
 * Drops the written bytes from the front of the view after each write, so what remains drives the
 * loop and gives the count even after a failure.
 */
#include "platform/base/fd_write.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

int WriteAll(int fd, std::string_view data, size_t* written) noexcept {
  const size_t total = data.size();
  int failure = 0;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (written != nullptr) *written = total - data.size();
  return failure;
}

}  // namespace platform
