#include "platform/json/writer.h"

namespace platform::json {

void Writer::SetFlush(size_t chunkSize, Sink sink) {
  chunkSize_ = chunkSize;
  sink_ = std::move(sink);
  flushAt_ = sink_ ? chunkSize : SIZE_MAX;
}

void Writer::FlushChunk() {
  if (err_.ok()) err_ = sink_(out_);
  out_.clear();
  // A sink that took the buffer leaves it without capacity; get one chunk's worth back
  // at once instead of growing step by step.
  if (out_.capacity() < chunkSize_) out_.reserve(chunkSize_ + chunkSize_ / 4);
}

Error Writer::Finish() {
  if (sink_ && !out_.empty()) {
    if (err_.ok()) err_ = sink_(out_);
    out_.clear();
  }
  return err_;
}

}  // namespace platform::json
