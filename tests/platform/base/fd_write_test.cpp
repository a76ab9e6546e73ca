#include "platform/base/fd_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace platform {
namespace {

// Both ends of a pipe, closed at the end of the test.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    ::close(read);
    ::close(write);
  }
  std::string Drain(size_t size) const {
    std::string got;
    char buf[65536];
    while (got.size() < size) {
      const ssize_t n = ::read(read, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
};

std::string Payload(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

TEST(WriteAll, WritesABufferLargerThanThePipeWhole) {
  Pipe pipe;
  const std::string payload = Payload(1 << 20);
  std::string got;
  std::thread reader([&] { got = pipe.Drain(payload.size()); });
  size_t written = 0;
  EXPECT_EQ(WriteAll(pipe.write, payload, &written), 0);
  reader.join();
  EXPECT_EQ(written, payload.size());
  EXPECT_EQ(got, payload);
}

TEST(WriteAll, AFailureReportsItsErrnoAndWhatWasWrittenBeforeIt) {
  // A full non-blocking pipe takes part of the buffer, then refuses the rest.
  Pipe pipe;
  ASSERT_EQ(::fcntl(pipe.write, F_SETFL, O_NONBLOCK), 0);
  const std::string payload = Payload(1 << 20);
  size_t written = 0;
  EXPECT_EQ(WriteAll(pipe.write, payload, &written), EAGAIN);
  ASSERT_GT(written, 0u);
  ASSERT_LT(written, payload.size());
  EXPECT_EQ(pipe.Drain(written), payload.substr(0, written));

  written = 1;
  EXPECT_EQ(WriteAll(pipe.read, "x", &written), EBADF);  // the read end cannot be written
  EXPECT_EQ(written, 0u);
}

}  // namespace
}  // namespace platform
