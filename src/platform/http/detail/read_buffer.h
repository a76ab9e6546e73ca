#pragma once
// The bytes read from a connection and not yet parsed.
//
// Storage is taken only while there is something to read or parse: a fresh buffer starts
// with an 8 KiB block from a small per-thread pool of recycled blocks, grows (up to the
// maximum) only for an unusually large header, and is handed back by Release, so an idle
// connection holds no buffer and a busy one does not allocate per request.
// Thread-safety: none; a buffer belongs to one connection.
#include <cstddef>
#include <string_view>

namespace platform::http::detail {

class ReadBuffer {
 public:
  explicit ReadBuffer(size_t maxSize);
  ~ReadBuffer();
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  std::string_view Data() const { return std::string_view(data_ + begin_, end_ - begin_); }
  size_t Size() const { return end_ - begin_; }
  bool Full() const { return Size() >= max_; }

  struct Space {
    char* data;
    size_t size;
  };
  // Room to read into after the data; never empty unless Full().
  Space Prepare();
  void Commit(size_t n) { end_ += n; }
  void Consume(size_t n);
  // Empties the buffer and gives its storage back.
  void Release();

 private:
  const size_t max_;
  char* data_ = nullptr;
  size_t cap_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace platform::http::detail
