#pragma once
// Writing a whole buffer to a file descriptor.
// Thread-safety: may be called from any thread; writers sharing one descriptor serialise
// themselves when their bytes must not interleave.
#include <cstddef>
#include <string_view>

namespace platform {

// Writes all of data to fd, going on after short writes and retrying writes that a signal
// interrupted. Returns 0, or the errno of the write that failed; written, when given,
// receives the number of bytes written either way.
int WriteAll(int fd, std::string_view data, size_t* written = nullptr) noexcept;

}  // namespace platform
