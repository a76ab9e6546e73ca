/*
 * Builds log events and hands them to a logger's writers. An event collects its fields in a buffer
 * taken from a per-thread pool; Finish turns them into views, adds time and caller, calls each
 * writer in turn and gives the buffer back. Copies of a logger share one sink, which holds the
 * writers and the time layout. The process-wide default logger is published through an atomic
 * pointer.
 */
#include "platform/log/logger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "platform/base/json_escape.h"
#include "platform/log/console_writer.h"
#include "platform/log/json_line_writer.h"
#include "platform/log/outputs.h"

namespace platform::log {
namespace detail {

struct Sink {
  // Tells sinks apart in the per-thread time cache even when one is freed and another is
  // allocated at the same address.
  uint64_t id = 0;
  std::vector<std::shared_ptr<Writer>> writers;
  std::string timeLayout;
  bool timeCacheable = true;  // the layout has nothing finer than seconds
  // 0 records no caller, a positive value records the shortened file path, and a negative one the
  // full path.
  int callerDepth = 0;
};

// Holds offsets instead of pointers, because EventBuffer::data may move to new memory while fields
// are still being added.
struct FieldRef {
  uint32_t keyOff, keyLen, valOff, valLen;
  FieldKind kind;
};

// Working memory of one event. The strings and vectors keep their capacity between events, which
// is what makes reuse worthwhile.
struct EventBuffer {
  std::string data;
  std::vector<FieldRef> fields;
  std::vector<FieldView> views;
  std::string scratch;    // caller text
  std::string timeText;  // time text of layouts finer than a second
};

namespace {

// Buffers are reused per thread, so a steady stream of events allocates nothing. An event
// built while another is open on the same thread simply takes a second buffer.
struct BufferPool {
  std::vector<EventBuffer*> free;
  // Runs when the thread ends and frees the buffers resting in the pool; those held by open events
  // are not in it.
  ~BufferPool() {
    for (EventBuffer* b : free) delete b;
  }
};
thread_local BufferPool tlsPool;

EventBuffer* Acquire() {
  if (!tlsPool.free.empty()) {
    EventBuffer* b = tlsPool.free.back();
    tlsPool.free.pop_back();
    return b;
  }
  return new EventBuffer();
}

// Clearing keeps the capacity for the next event. A buffer whose data outgrew 64 KiB, or one
// returned when eight are already waiting, is deleted so that one huge entry or deep nesting does
// not hold memory for the thread's lifetime.
void Release(EventBuffer* b) noexcept {
  constexpr size_t kKeepBytes = 64 * 1024;
  constexpr size_t kKeepBuffers = 8;
  b->data.clear();
  b->fields.clear();
  if (b->data.capacity() > kKeepBytes || tlsPool.free.size() >= kKeepBuffers) {
    delete b;
    return;
  }
  tlsPool.free.push_back(b);
}

uint64_t ThreadNumber() {
  // The system call is made once per thread; later calls read the stored number.
  thread_local const uint64_t tid = static_cast<uint64_t>(::syscall(SYS_gettid));
  return tid;
}

// The formatted time of the last entry of this thread, reused within the same second.
struct TimeCache {
  // Ids given to sinks with writers start at 1, so a fresh cache matches none of them.
  uint64_t sink = 0;
  int64_t sec = 0;
  int32_t offset = 0;
  std::string text;
};
thread_local TimeCache tlsTime;

// The result points into scratch or into this thread's cache, so it holds only until the next call
// that rewrites that string.
std::string_view TimeText(const Sink& sink, const Time& now, std::string& scratch) {
  if (!sink.timeCacheable) {
    scratch.clear();
    AppendLayout(scratch, now, sink.timeLayout);
    return scratch;
  }
  TimeCache& c = tlsTime;
  // The sink id stands for the layout. The offset is compared too, because the same second reads
  // differently under another UTC offset.
  if (c.sink != sink.id || c.sec != now.sec || c.offset != now.offset) {
    c.text.clear();
    AppendLayout(c.text, now, sink.timeLayout);
    c.sink = sink.id;
    c.sec = now.sec;
    c.offset = now.offset;
  }
  return c.text;
}

// Keeps the last directory and the file name: "/src/log/a.cpp" gives "log/a.cpp". A path with
// fewer than two slashes is returned whole, and the check for 0 keeps last - 1 from wrapping
// around.
std::string_view ShortFile(std::string_view path) {
  size_t last = path.rfind('/');
  if (last == std::string_view::npos || last == 0) return path;
  size_t prev = path.rfind('/', last - 1);
  return prev == std::string_view::npos ? path : path.substr(prev + 1);
}

}  // namespace
}  // namespace detail

Event::Event(const detail::Sink* sink, Level level, const SourceLocation& loc)
    : sink_(sink), buf_(detail::Acquire()), loc_(loc), level_(level) {}

// Needs a buffer still held. The null pointer left behind marks the event as inactive, and the
// field methods test for it.
void Event::Discard() noexcept {
  detail::Release(buf_);
  buf_ = nullptr;
}

// Key and value are stored back to back: "n" and "42" in an empty buffer give data "n42" with
// offsets 0 and 1. Callers check buf_ first, as it is used here without a test.
void Event::AddRaw(std::string_view key, std::string_view value, FieldKind kind) {
  std::string& d = buf_->data;
  auto keyOff = static_cast<uint32_t>(d.size());
  d.append(key);
  auto valOff = static_cast<uint32_t>(d.size());
  d.append(value);
  buf_->fields.push_back(detail::FieldRef{keyOff, static_cast<uint32_t>(key.size()), valOff,
                                          static_cast<uint32_t>(value.size()), kind});
}

void Event::AddInt(std::string_view key, int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, value);
  AddRaw(key, std::string_view(tmp, static_cast<size_t>(r.ptr - tmp)), FieldKind::kNumber);
}

void Event::AddUint(std::string_view key, uint64_t value) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, value);
  AddRaw(key, std::string_view(tmp, static_cast<size_t>(r.ptr - tmp)), FieldKind::kNumber);
}

Event& Event::Float(std::string_view key, double value) {
  if (buf_ == nullptr) return *this;
  if (value != value || value == std::numeric_limits<double>::infinity() ||
      value == -std::numeric_limits<double>::infinity()) {
    // JSON has no NaN or infinity: write them as text.
    AddRaw(key, value != value ? "NaN" : value > 0 ? "+Inf" : "-Inf", FieldKind::kString);
    return *this;
  }
  // Without a format argument to_chars gives the shortest text that reads back as the same double,
  // at most 24 characters.
  char tmp[32];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, value);
  AddRaw(key, std::string_view(tmp, static_cast<size_t>(r.ptr - tmp)), FieldKind::kNumber);
  return *this;
}

Event& Event::Strs(std::string_view key, const std::vector<std::string>& values) {
  if (buf_ == nullptr) return *this;
  std::string json = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) json.push_back(',');
    AppendJSONQuoted(json, values[i], false);
  }
  json.push_back(']');
  AddRaw(key, json, FieldKind::kJSON);
  return *this;
}

Event& Event::Dur(std::string_view key, Duration d) {
  if (buf_ != nullptr) AddRaw(key, FormatDuration(d), FieldKind::kString);
  return *this;
}

Event& Event::Time(std::string_view key, const platform::Time& t) {
  if (buf_ != nullptr) AddRaw(key, FormatRFC3339(t), FieldKind::kString);
  return *this;
}

Event& Event::StrMap(std::string_view key, const std::map<std::string, std::string>& values) {
  if (buf_ == nullptr) return *this;
  std::string json = "{";
  bool first = true;
  // std::map iterates in key order, so equal maps give the same text.
  for (const auto& [k, v] : values) {
    if (!first) json.push_back(',');
    first = false;
    AppendJSONQuoted(json, k, false);
    json.push_back(':');
    AppendJSONQuoted(json, v, false);
  }
  json.push_back('}');
  AddRaw(key, json, FieldKind::kJSON);
  return *this;
}

// Needs an active event. The entry passed to the writers consists largely of views into this
// event's buffer, so a writer must copy what it wants to keep beyond Write.
void Event::Finish(std::string_view message) {
  const detail::Sink& sink = *sink_;
  detail::EventBuffer& b = *buf_;
  Entry entry;
  entry.level = level_;
  entry.time = Time::Now();
  entry.timeText = detail::TimeText(sink, entry.time, b.timeText);
  if (sink.callerDepth != 0) {
    entry.hasCaller = true;
    b.scratch.clear();
    std::string_view file = loc_.file_name();
    b.scratch.append(sink.callerDepth > 0 ? detail::ShortFile(file) : file);
    b.scratch.push_back(':');
    char tmp[16];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, loc_.line());
    b.scratch.append(tmp, r.ptr);
    entry.caller = b.scratch;
    entry.callerFunc = loc_.function_name();
    entry.thread = detail::ThreadNumber();
  }
  b.views.clear();
  // Taken only now that no more fields are added; a later append to data could leave the views
  // dangling.
  const char* base = b.data.data();
  for (const detail::FieldRef& f : b.fields) {
    b.views.push_back(FieldView{std::string_view(base + f.keyOff, f.keyLen),
                                std::string_view(base + f.valOff, f.valLen), f.kind});
  }
  entry.fields = b.views;
  entry.message = message;
  for (const auto& w : sink.writers) w->Write(entry);
  // Must follow the writes, since it clears the text the views point to. It leaves sink_ and
  // level_ alone, so both can still be used below.
  Discard();
  if (level_ == Level::kFatal) {
    // _Exit runs no destructors or exit handlers, so anything the writers still buffer has to be
    // flushed first.
    for (const auto& w : sink.writers) w->Flush();
    std::_Exit(255);
  }
}

// Has no writers and is disabled, but still owns a sink, so sink_ is not null.
Logger::Logger() : sink_(std::make_shared<detail::Sink>()), level_(Level::kDisabled) {}

Logger::Logger(std::vector<std::shared_ptr<Writer>> writers, LoggerOptions options) : level_(options.level) {
  static std::atomic<uint64_t> nextSinkId{1};
  auto sink = std::make_shared<detail::Sink>();
  // Relaxed order is enough: the ids only have to be distinct, and they order no other memory.
  sink->id = nextSinkId.fetch_add(1, std::memory_order_relaxed);
  sink->writers = std::move(writers);
  sink->timeLayout = std::move(options.timeLayout);
  const std::string& l = sink->timeLayout;
  // Without these specifiers the text stays the same for a whole second, so TimeText may reuse it.
  sink->timeCacheable = l.find("%L") == std::string::npos && l.find("%f") == std::string::npos &&
                        l.find("%N") == std::string::npos;
  sink->callerDepth = options.callerDepth;
  sink_ = std::move(sink);
}

Logger Logger::WithLevel(Level level) const {
  // The copy shares the sink and therefore its writers; only the level differs, and the original
  // is unchanged.
  Logger copy = *this;
  copy.level_ = level;
  return copy;
}

namespace {

// The default logger lives behind an atomic pointer so that reading it costs one load.
// Replaced loggers are kept until the process ends, because another thread may still be
// writing through one; replacement happens a handful of times (start-up, tests).
struct DefaultSlot {
  // Stored with release and loaded with acquire, so a thread that sees the pointer also sees a
  // fully built Logger.
  std::atomic<const Logger*> current{nullptr};
  std::mutex mu;
  std::vector<std::unique_ptr<Logger>> all;

  DefaultSlot() {
    all.push_back(std::make_unique<Logger>(NewStderrJSONLogger(Level::kDebug)));
    current.store(all.back().get(), std::memory_order_release);
  }
};

DefaultSlot& Slot() {
  static DefaultSlot* slot = new DefaultSlot();  // never destroyed: used until the very end
  return *slot;
}

}  // namespace

const Logger& Default() { return *Slot().current.load(std::memory_order_acquire); }

void SetDefault(Logger logger) {
  DefaultSlot& s = Slot();
  std::lock_guard lock(s.mu);
  // The vector may move its unique_ptrs when it grows, but the Loggers stay where they are, so
  // references from Default() remain valid.
  s.all.push_back(std::make_unique<Logger>(std::move(logger)));
  s.current.store(s.all.back().get(), std::memory_order_release);
}

Logger NewConsoleLogger(Level level, bool color) {
  ConsoleOptions opts;
  opts.color = color;
  return Logger({std::make_shared<ConsoleWriter>(StderrOutput(), opts)}, LoggerOptions{level, std::string(kDefaultTimeLayout), 0});
}

// Also runs while the default slot is being constructed, so it must not call Default() or
// SetDefault(), which would re-enter that initialization.
Logger NewStderrJSONLogger(Level level) {
  return Logger({std::make_shared<JSONLineWriter>(StderrOutput())},
                LoggerOptions{level, std::string(kRFC3339MilliLayout), 0});
}

}  // namespace platform::log
