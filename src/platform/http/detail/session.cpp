#include "platform/http/detail/session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/http/detail/listener.h"
#include "platform/http/detail/read_buffer.h"
#include "platform/http/detail/request_parser.h"
#include "platform/http/detail/response_head.h"
#include "platform/http/status.h"

// How a connection runs:
//
//   NextRequest ─► (idle: wait until readable) ─► Parse ─► OnRequest ─► handler ─► Respond
//        ▲                                                  (inline or worker)        │
//        └───────────── keep-alive ◄── OnWritten ◄──────────────────────────────────────┘
//
// A plain connection waiting for a request reads its first bytes into a small area of its
// own (a poll fits whole) and takes a read buffer only once they are in, so an idle
// connection holds no read buffer; the rest is read without blocking. Reading stops while
// a request is handled; pipelined requests wait in the buffer and are answered one after
// the other. A response is written at once when the socket takes it whole, and through
// the reactor otherwise.
//
// A connection waiting for a request, or reading one, is evictable: it sits in the
// runtime's evictable list, from which the connection cap closes the least recently
// active (moved to the end as it receives bytes, at most once a second). While its
// handler runs or a response is written it is not listed. Idle (nothing of the next
// request received) is what Shutdown closes at once.
// A request body counts against the listener's bound on bodies in flight as its bytes
// arrive (whatever its framing), until its handler has returned; then the body is
// dropped. A body announced with "Expect: 100-continue" is refused before it is sent
// when its length does not fit at the time.
//
// Every reply the core writes itself (a refused or malformed request, a handler failure)
// is made in one place, WriteCoreError.
//
// Time-outs use one timer per connection and a deadline that moves with the phase
// (reading, handling, writing, idle). Moving the deadline later costs nothing: the timer
// is re-armed only when it fires early, or when a deadline comes before the armed time.

namespace platform::http::detail {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

constexpr TimePoint kNever = TimePoint::max();
// Storage a connection keeps between requests for its request and response fields.
constexpr size_t kKeepBytes = 4096;
// A streamed body is sent in pieces of this size (or of the size the producer hands over
// whole, see StreamOut::Take); at most two are held at once.
constexpr size_t kStreamPiece = 64 * 1024;
// After an error reply the connection's write side is shut and what the client still
// sends is read and dropped for a while, so that the client sees the reply rather than a
// reset.
constexpr auto kLinger = std::chrono::milliseconds(500);
constexpr size_t kLingerBytes = 256 * 1024;
// The small area a waiting plain connection reads the next request's first bytes into.
constexpr size_t kFirstReadBytes = 512;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kLastChunk = "0\r\n\r\n";
// Retry-After of a 503 reply: the bodies in flight are usually done within a second.
constexpr std::string_view kRetryAfterSeconds = "1";
// A reading connection moves to the end of the evictable list at most this often, so
// that a request costs few operations on the list shared by the I/O threads.
constexpr auto kActivityResolution = std::chrono::seconds(1);

TimePoint After(Duration d, TimePoint now) { return d.count() > 0 ? now + d : kNever; }
TimePoint After(Duration d) { return d.count() > 0 ? Clock::now() + d : kNever; }

// buffers without their first n bytes.
template <size_t N>
std::array<asio::const_buffer, N> Skip(std::array<asio::const_buffer, N> buffers, size_t n) {
  for (asio::const_buffer& b : buffers) {
    const size_t cut = std::min(n, b.size());
    b += cut;
    n -= cut;
  }
  return buffers;
}

template <class Stream>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  static constexpr bool kTLS = !std::is_same_v<Stream, tcp::socket>;

  Session(Runtime& rt, IoUnit& unit, Stream stream, std::string remote)
      : rt_(rt),
        opts_(rt.options()),
        unit_(unit),
        stream_(std::move(stream)),
        timer_(unit.ioc),
        buf_(opts_.maxHeaderBytes + 1024),
        remote_(std::move(remote)) {}

  void Start() {
    this->unit = &unit_;
    this->self = this->shared_from_this();
    unit_.Link(this);
    if (rt_.Stopping()) {
      Finish();
      return;
    }
    error_code ec;
    Lowest().set_option(tcp::no_delay(true), ec);
    if constexpr (!kTLS) Lowest().non_blocking(true, ec);
    SetDeadline(After(opts_.readTimeout));
    if constexpr (kTLS) {
      SetIdle(true);
      SetEvictable(true);
      stream_.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](const error_code& ec) {
        if (ec) {
          self->rt_.logger().Debug().Str("remote", self->remote_).Str("error", ec.message()).Msg("TLS handshake failed");
          self->Finish();
          return;
        }
        self->NextRequest();
      });
    } else {
      NextRequest();
    }
  }

  void CloseIfIdle() override {
    if (idle_) Close();
  }

  void Evict() override {
    if (evictable_) Close();
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    error_code ec;
    Lowest().close(ec);
  }

 private:
  // The body writer of a streamed response: filled on a worker thread, written by the
  // connection's I/O thread, one piece at a time.
  class StreamOut final : public BodyWriter {
   public:
    explicit StreamOut(Session& s) : s_(s) { fill_.reserve(kStreamPiece); }

    Error Write(std::string_view data) override {
      while (!data.empty()) {
        size_t take = std::min(data.size(), kStreamPiece - fill_.size());
        fill_.append(data.substr(0, take));
        data.remove_prefix(take);
        if (fill_.size() >= kStreamPiece) {
          if (Error err = Send(false)) return err;
        }
      }
      return Error();
    }

    // A string of at least a piece is sent as it is, its storage swapped for the spare
    // one, when nothing waits to fill a piece before it.
    Error Take(std::string& data) override {
      if (!fill_.empty() || data.size() < kStreamPiece) return BodyWriter::Take(data);
      fill_.swap(data);
      data.clear();
      return Send(false);
    }

    // Sends what is left with the end of the body and waits until it is written.
    Error Finish() {
      if (Error err = Send(true)) return err;
      return WaitIdle();
    }

    // Waits until no piece is being written.
    Error WaitIdle() {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !writing_; });
      return err_;
    }

    // I/O thread: the piece being written.
    std::string_view Pending() const { return sending_; }
    // I/O thread: the piece has been written, or writing it failed.
    // Notifies under the lock: once it is released, the producer may destroy this writer.
    void Written(const error_code& ec) {
      std::lock_guard lock(mu_);
      writing_ = false;
      if (ec && !err_) err_ = Errorf("http: writing the response failed: {}", SystemErrorText(ec));
      cv_.notify_all();
    }

   private:
    Error Send(bool last) {
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !writing_; });
        if (err_) return err_;
        sending_.swap(fill_);
        writing_ = true;
      }
      fill_.clear();
      asio::post(s_.unit_.ioc, [this, last, self = s_.shared_from_this()] { self->WritePiece(*this, last); });
      return Error();
    }

    Session& s_;
    std::string fill_;     // worker thread
    std::string sending_;  // handed over while writing_
    std::mutex mu_;
    std::condition_variable cv_;
    bool writing_ = false;
    Error err_;
  };

  tcp::socket& Lowest() {
    if constexpr (kTLS) {
      return stream_.next_layer();
    } else {
      return stream_;
    }
  }

  // --- reading --------------------------------------------------------------------

  void NextRequest() {
    ResetRequest();
    SetEvictable(true);
    if (buf_.Size() > 0) {
      SetIdle(false);
      if (!first_) SetDeadline(After(opts_.readTimeout));
      Parse();
      return;
    }
    SetIdle(true);
    if (rt_.Stopping()) {
      Finish();
      return;
    }
    if (!first_) SetDeadline(After(opts_.idleTimeout));
    if constexpr (kTLS) {
      Parse();
    } else {
      buf_.Release();
      WaitReadable();
    }
  }

  void ResetRequest() {
    ReleaseBody();
    req_.method.clear();
    req_.target.clear();
    req_.path.clear();
    req_.rawQuery.clear();
    req_.host.clear();
    req_.body.clear();
    if (req_.body.capacity() > kKeepBytes) std::string().swap(req_.body);
    req_.query.Release(kKeepBytes);
    req_.header.Release(kKeepBytes);
    req_.pathVars.Release(kKeepBytes);
    req_.remoteAddr = remote_;
    req_.ctx = rt_.requestContext();
    req_.version = 11;
    res_.Reset(kKeepBytes);
    parser_.emplace(req_, opts_.maxHeaderBytes, opts_.maxBodyBytes);
    headerDone_ = false;
    headSent_ = false;
  }

  // Plain: waits for more of the request with nothing buffered. The bytes are read into
  // firstRead_ and then moved into the read buffer, which is empty, so they fit. (A read
  // rather than a readiness wait: the reactor needs no change of the descriptor's events
  // for it.)
  void WaitReadable() {
    stream_.async_read_some(asio::buffer(firstRead_), [self = this->shared_from_this()](const error_code& ec, size_t n) {
      if (ec || self->closed_) {
        self->Finish();
        return;
      }
      ReadBuffer::Space space = self->buf_.Prepare();
      std::memcpy(space.data, self->firstRead_.data(), n);
      self->Received(n);
      self->Parse();
    });
  }

  // Plain or TLS: reads more of the request into space, after what is buffered.
  void ReadMore(ReadBuffer::Space space) {
    stream_.async_read_some(asio::mutable_buffer(space.data, space.size),
                            [self = this->shared_from_this()](const error_code& ec, size_t n) {
                              if (ec) {
                                self->Finish();
                                return;
                              }
                              self->Received(n);
                              self->Parse();
                            });
  }

  void Received(size_t n) {
    buf_.Commit(n);
    if (!idle_ && !evictable_) return;
    const TimePoint now = Clock::now();
    if (idle_) {
      SetIdle(false);
      if (!first_) SetDeadline(After(opts_.readTimeout, now));
    }
    if (evictable_ && now - listedAt_ >= kActivityResolution) {
      listedAt_ = now;
      rt_.MarkEvictable(this);
    }
  }

  // Parses what is buffered, reading more until the request is complete.
  void Parse() {
    try {
      while (true) {
        if (!parser_->got_some()) SkipEmptyLines();
        if (buf_.Size() > 0) {
          error_code ec;
          std::string_view data = buf_.Data();
          size_t used = parser_->put(asio::const_buffer(data.data(), data.size()), ec);
          buf_.Consume(used);
          if (ec && ec != bhttp::error::need_more) {
            ReplyAndClose(parser_->StatusFor(ec));
            return;
          }
          if (headerDone_ && !ReserveBody(req_.body.size())) {
            ReplyAndClose(kStatusServiceUnavailable);
            return;
          }
          if (parser_->is_done()) {
            OnRequest();
            return;
          }
          if (parser_->is_header_done() && !headerDone_) {
            headerDone_ = true;
            parser_->eager(true);
            if (!OnHeader()) return;
            continue;
          }
          if (!ec && used > 0) continue;
        }
        if (buf_.Full()) {
          ReplyAndClose(kStatusRequestHeaderFieldsTooLarge);
          return;
        }
        ReadBuffer::Space space = buf_.Prepare();
        if constexpr (kTLS) {
          ReadMore(space);
          return;
        } else {
          error_code ec;
          size_t n = stream_.read_some(asio::mutable_buffer(space.data, space.size), ec);
          if (ec == asio::error::would_block || ec == asio::error::try_again) {
            if (buf_.Size() == 0) {
              WaitReadable();
            } else {
              ReadMore(space);
            }
            return;
          }
          if (ec) {
            Finish();
            return;
          }
          Received(n);
        }
      }
    } catch (const std::exception& e) {
      rt_.logger().Error().Str("remote", remote_).Str("error", e.what()).Msg("Reading an HTTP request failed");
      Finish();
    }
  }

  // Empty lines before a request line are tolerated (some clients end a body with an
  // extra CRLF that its length does not count).
  void SkipEmptyLines() {
    std::string_view data = buf_.Data();
    size_t n = data.find_first_not_of("\r\n");
    buf_.Consume(n == std::string_view::npos ? data.size() : n);
  }

  // The header is complete and a body follows. Answers "Expect: 100-continue" when the
  // announced length fits the bodies in flight now (503 otherwise, before the body is
  // sent); returns false when parsing resumes later or the body is refused. The body's
  // bytes are counted as they arrive.
  bool OnHeader() {
    if (parser_->is_done()) return true;
    if (!parser_->ExpectsContinue() || req_.version < 11) return true;
    const uint64_t announced = parser_->content_length().value_or(0);
    if (!rt_.BodyFits(announced)) {
      rt_.BodyRefused(remote_, announced);
      ReplyAndClose(kStatusServiceUnavailable);
      return false;
    }
    SetEvictable(false);
    asio::async_write(stream_, asio::const_buffer(kContinue.data(), kContinue.size()),
                      [self = this->shared_from_this()](const error_code& ec, size_t) {
                        if (ec) {
                          self->Finish();
                          return;
                        }
                        self->SetEvictable(true);
                        self->Parse();
                      });
    return false;
  }

  // --- handling -------------------------------------------------------------------

  void OnRequest() {
    SetEvictable(false);
    SetDeadline(kNever);
    keepAlive_ = parser_->keep_alive();
    Dispatch where = Dispatch::kInline;
    if (rt_.classifier()) {
      try {
        where = rt_.classifier()(req_);
      } catch (const std::exception& e) {
        rt_.logger().Error().Str("path", req_.path).Str("error", e.what()).Msg("HTTP request classifier failed");
      }
    }
    if (where == Dispatch::kWorker) {
      rt_.pool().Submit([self = this->shared_from_this()]() mutable {
        self->RunHandler();
        if (self->StreamsBody()) {
          Produce(std::move(self));
          return;
        }
        asio::io_context& ioc = self->unit_.ioc;
        asio::post(ioc, [self = std::move(self)] { self->Respond(); });
      });
      return;
    }
    RunHandler();
    if (StreamsBody()) {
      rt_.pool().Submit([self = this->shared_from_this()]() mutable { Produce(std::move(self)); });
      return;
    }
    Respond();
  }

  void RunHandler() {
    try {
      rt_.handler()(req_, res_);
      return;
    } catch (const std::exception& e) {
      HandlerFailed(e.what());
    } catch (...) {
      HandlerFailed("unknown exception");
    }
  }

  void HandlerFailed(std::string_view what) {
    rt_.logger()
        .Error()
        .Str("method", req_.method)
        .Str("path", req_.path)
        .Str("remote", remote_)
        .Str("error", what)
        .Msg("HTTP handler failed");
    WriteCoreError(kStatusInternalServerError);
    keepAlive_ = false;
  }

  bool StreamsBody() const { return res_.stream && req_.method != "HEAD" && StatusAllowsBody(res_.status); }

  bool KeepAliveAfter() const {
    return keepAlive_ && !rt_.Stopping() && !HasConnectionToken(res_.header.Get("Connection"), "close");
  }

  // --- writing a held body --------------------------------------------------------

  void Respond() {
    HandlingDone();
    if (closed_ || rt_.Forced()) {
      Finish();
      return;
    }
    keepAlive_ = KeepAliveAfter();
    if (res_.stream && req_.version < 11) keepAlive_ = false;
    head_.clear();
    Framing framing = res_.stream ? (req_.version >= 11 ? Framing::kChunked : Framing::kClose) : Framing::kLength;
    AppendResponseHead(head_, res_, req_.version, keepAlive_, framing, res_.body);
    bool withBody = !res_.stream && req_.method != "HEAD" && StatusAllowsBody(res_.status);
    WriteThen(std::array<asio::const_buffer, 2>{asio::buffer(head_),
                                                withBody ? asio::buffer(res_.body) : asio::const_buffer()},
              [](Session& s) { s.AfterResponse(true); });
  }

  // Answers the request being read with a reply of the core's own and closes the
  // connection after it.
  void ReplyAndClose(int status) {
    SetIdle(false);
    SetEvictable(false);
    WriteCoreError(status);
    keepAlive_ = false;
    Respond();
  }

  // The one place where the core writes a reply of its own: "<status> <text>" as an
  // error reply; a 503 also says when to try again.
  void WriteCoreError(int status) {
    res_.Reset(kKeepBytes);
    if (opts_.errorReply) {
      opts_.errorReply(status, res_);
    } else {
      WriteError(res_, status, fmt::format("{} {}", status, StatusText(status)));
    }
    if (status == kStatusServiceUnavailable) res_.header.Set("Retry-After", kRetryAfterSeconds);
  }

  // Writes buffers whole, then calls next. Plain: as much as the socket takes now is
  // written at once; when that is all, next runs right away, or, when pipelined requests
  // wait in the buffer, from the I/O loop (so that a run of them does not nest calls).
  template <size_t N, class Next>
  void WriteThen(const std::array<asio::const_buffer, N>& buffers, Next next) {
    if constexpr (!kTLS) {
      error_code ec;
      const size_t total = asio::buffer_size(buffers);
      const size_t n = stream_.write_some(buffers, ec);
      if (!ec && n == total) {
        if (buf_.Size() == 0) {
          next(*this);
        } else {
          asio::post(unit_.ioc, [self = this->shared_from_this(), next] { next(*self); });
        }
        return;
      }
      if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
        Finish();
        return;
      }
      WriteAsync(Skip(buffers, ec ? 0 : n), next);
    } else {
      WriteAsync(buffers, next);
    }
  }

  template <class Buffers, class Next>
  void WriteAsync(const Buffers& buffers, Next next) {
    SetDeadline(After(opts_.writeTimeout));
    asio::async_write(stream_, buffers,
                      [self = this->shared_from_this(), next](const error_code& ec, size_t) {
                        if (ec) {
                          self->Finish();
                          return;
                        }
                        next(*self);
                      });
  }

  void AfterResponse(bool ok) {
    if (!ok || closed_) {
      Finish();
    } else if (!keepAlive_) {
      CloseGracefully();
    } else {
      first_ = false;
      NextRequest();
    }
  }

  // --- streaming a body -----------------------------------------------------------

  // Worker thread: runs the producer and sends what it writes.
  static void Produce(std::shared_ptr<Session> self) {
    Session& s = *self;
    s.HandlingDone();
    s.keepAlive_ = s.KeepAliveAfter() && s.req_.version >= 11;
    s.head_.clear();
    AppendResponseHead(s.head_, s.res_, s.req_.version, s.keepAlive_,
                       s.req_.version >= 11 ? Framing::kChunked : Framing::kClose, {});
    Error err;
    {
      StreamOut out(s);
      try {
        err = s.res_.stream(out);
      } catch (const std::exception& e) {
        err = Errorf("http: body producer failed: {}", e.what());
      }
      if (err) {
        out.WaitIdle();
      } else {
        err = out.Finish();
      }
    }
    if (err) s.rt_.logger().Debug().Str("remote", s.remote_).Err(err).Msg("Streamed HTTP response cut short");
    asio::io_context& ioc = s.unit_.ioc;
    asio::post(ioc, [self = std::move(self), ok = !err] { self->AfterResponse(ok); });
  }

  // I/O thread: writes the piece pending in out, with the head before the first one.
  void WritePiece(StreamOut& out, bool last) {
    if (closed_ || rt_.Forced()) {
      out.Written(asio::error::operation_aborted);
      return;
    }
    const bool chunked = req_.version >= 11;
    std::string_view data = out.Pending();
    std::array<asio::const_buffer, 5> pieces{};
    size_t n = 0;
    if (!headSent_) {
      pieces[n++] = asio::buffer(head_);
      headSent_ = true;
    }
    if (!data.empty()) {
      if (chunked) {
        chunkLine_ = fmt::format("{:x}\r\n", data.size());
        pieces[n++] = asio::buffer(chunkLine_);
        pieces[n++] = asio::buffer(data.data(), data.size());
        pieces[n++] = asio::buffer(kCRLF.data(), kCRLF.size());
      } else {
        pieces[n++] = asio::buffer(data.data(), data.size());
      }
    }
    if (last && chunked) pieces[n++] = asio::buffer(kLastChunk.data(), kLastChunk.size());
    SetDeadline(After(opts_.writeTimeout));
    asio::async_write(stream_, pieces, [self = this->shared_from_this(), &out](const error_code& ec, size_t) {
      self->SetDeadline(kNever);
      out.Written(ec);
    });
  }

  // --- closing --------------------------------------------------------------------

  // Ends the connection after a final response: shuts the write side, then reads and
  // drops what the client still sends for a short while (plain), or exchanges the TLS
  // close alerts. A plain connection whose request was read whole, with nothing more
  // sent, closes at once: closing then cannot reset the connection under the reply.
  void CloseGracefully() {
    SetIdle(false);
    SetEvictable(false);
    if constexpr (kTLS) {
      SetDeadline(Clock::now() + kLinger);
      stream_.async_shutdown([self = this->shared_from_this()](const error_code&) { self->Finish(); });
    } else {
      if (NothingMoreSent()) {
        Finish();
        return;
      }
      SetDeadline(Clock::now() + kLinger);
      error_code ec;
      Lowest().shutdown(tcp::socket::shutdown_send, ec);
      buf_.Consume(buf_.Size());
      Linger();
    }
  }

  // Plain: the request was parsed whole, nothing after it is buffered, and the socket has
  // no further bytes either (or the client has closed its side).
  bool NothingMoreSent() {
    if (!parser_ || !parser_->is_done() || buf_.Size() > 0) return false;
    char probe;
    error_code ec;
    const size_t n = Lowest().receive(asio::buffer(&probe, 1), tcp::socket::message_peek, ec);
    return n == 0 && (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::eof);
  }

  void Linger() {
    while (lingered_ < kLingerBytes) {
      ReadBuffer::Space space = buf_.Prepare();
      error_code ec;
      size_t n = Lowest().read_some(asio::mutable_buffer(space.data, space.size), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        Lowest().async_wait(tcp::socket::wait_read, [self = this->shared_from_this()](const error_code& ec) {
          if (ec) {
            self->Finish();
          } else {
            self->Linger();
          }
        });
        return;
      }
      if (ec) break;
      lingered_ += n;
    }
    Finish();
  }

  // Ends the connection for good; called once its last operation has completed.
  void Finish() {
    if (finished_) return;
    finished_ = true;
    SetIdle(false);
    SetEvictable(false);
    ReleaseBody();
    Close();
    timer_.cancel();
    buf_.Release();
    unit_.Unlink(this);
    rt_.OnSessionEnd();
  }

  // --- shared limits ------------------------------------------------------------

  void SetIdle(bool idle) { idle_ = idle; }

  // Listed as evictable (as its most recently active) or not.
  void SetEvictable(bool evictable) {
    // A connection leaves the list for good when it ends (the list holds no ended one).
    if (evictable == evictable_ || (evictable && finished_)) return;
    evictable_ = evictable;
    if (evictable) {
      listedAt_ = Clock::now();
      rt_.MarkEvictable(this);
    } else {
      rt_.MarkBusy(this);
    }
  }

  // Counts the request's body as total bytes in flight; false when the listener's bound
  // does not allow it (logged).
  bool ReserveBody(uint64_t total) {
    if (total <= reserved_) return true;
    if (!rt_.ReserveBody(total - reserved_)) {
      rt_.BodyRefused(remote_, total);
      return false;
    }
    reserved_ = total;
    return true;
  }

  void ReleaseBody() {
    if (reserved_ == 0) return;
    rt_.ReleaseBody(reserved_);
    reserved_ = 0;
  }

  // The handler has returned: its request body is no longer needed, nor counted.
  void HandlingDone() {
    ReleaseBody();
    if (req_.body.capacity() > kKeepBytes) {
      std::string().swap(req_.body);
    } else {
      req_.body.clear();
    }
  }

  // --- time-outs ------------------------------------------------------------------

  void SetDeadline(TimePoint deadline) {
    deadline_ = deadline;
    if (deadline < armed_) Arm(deadline);
  }

  void Arm(TimePoint at) {
    armed_ = at;
    if (at == kNever) return;
    timer_.expires_at(at);
    timer_.async_wait([self = this->shared_from_this()](const error_code& ec) { self->OnTimer(ec); });
  }

  void OnTimer(const error_code& ec) {
    if (ec == asio::error::operation_aborted || finished_) return;
    if (deadline_ <= Clock::now()) {
      armed_ = kNever;
      Close();
      return;
    }
    Arm(deadline_);
  }

  Runtime& rt_;
  const ServerOptions& opts_;
  IoUnit& unit_;
  Stream stream_;
  asio::steady_timer timer_;
  TimePoint deadline_ = kNever;
  TimePoint armed_ = kNever;
  ReadBuffer buf_;
  std::array<char, kFirstReadBytes> firstRead_;  // see WaitReadable
  std::string remote_;
  Request req_;
  Response res_;
  std::optional<RequestParser> parser_;
  std::string head_;
  std::string chunkLine_;
  size_t lingered_ = 0;
  uint64_t reserved_ = 0;   // request-body bytes counted in flight
  bool first_ = true;       // serving the connection's first request
  bool idle_ = false;       // waiting for a request of which nothing has arrived
  bool evictable_ = false;  // waiting for or reading a request; listed in the runtime
  TimePoint listedAt_{};    // when last moved to the end of the evictable list
  bool headerDone_ = false;
  bool headSent_ = false;
  bool keepAlive_ = false;
  bool closed_ = false;
  bool finished_ = false;
};

}  // namespace

void StartSession(Runtime& rt, IoUnit& unit, tcp::socket socket, const tcp::endpoint& peer,
                  const std::shared_ptr<asio::ssl::context>& tls) {
  std::string remote = FormatEndpoint(peer);
  if (tls) {
    using TLSStream = asio::ssl::stream<tcp::socket>;
    std::make_shared<Session<TLSStream>>(rt, unit, TLSStream(std::move(socket), *tls), std::move(remote))->Start();
  } else {
    std::make_shared<Session<tcp::socket>>(rt, unit, std::move(socket), std::move(remote))->Start();
  }
}

}  // namespace platform::http::detail
