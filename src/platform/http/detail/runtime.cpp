#include "platform/http/detail/runtime.h"

#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <thread>

#include "platform/http/detail/listener.h"
#include "platform/http/detail/session.h"
#include "platform/http/detail/tls_context.h"

namespace platform::http::detail {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Pauses after a failed accept (out of descriptors, say), so the loop does not spin: the
// first, and the longest that repeated failures grow it to.
constexpr std::chrono::milliseconds kFirstAcceptDelay(5);
constexpr std::chrono::milliseconds kMaxAcceptDelay(1000);

ServerOptions Normalize(ServerOptions o) {
  if (o.ioThreads == 0) o.ioThreads = std::max(1u, std::thread::hardware_concurrency());
  if (o.idleTimeout.count() == 0) o.idleTimeout = o.readTimeout;
  if (o.maxInflightBodyBytes == 0) o.maxInflightBodyBytes = kDefaultMaxInflightBodyBytes;
  // A cap above what the descriptor limit allows would let the connections take the
  // descriptors that files, the database and the I/O loops themselves need.
  const size_t allowed = DefaultConnectionCap();
  if (o.maxConnections > allowed) {
    o.logger.Warn()
        .Str("listen", o.listenAddress)
        .Int("configured", o.maxConnections)
        .Int("limit", allowed)
        .Msg("HTTP connection cap lowered to what the descriptor limit allows");
    o.maxConnections = allowed;
  }
  if (o.maxConnections == 0) o.maxConnections = allowed;
  if (o.baseContext.IsNull()) o.baseContext = Context::Background();
  return o;
}

std::vector<std::unique_ptr<IoUnit>> MakeUnits(unsigned n) {
  std::vector<std::unique_ptr<IoUnit>> units;
  for (unsigned i = 0; i < n; ++i) units.push_back(std::make_unique<IoUnit>());
  return units;
}

// Whether a failed accept ran out of descriptors or memory, which closing a connection
// may relieve.
bool OutOfResources(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == error_code(ENFILE, boost::system::system_category());
}

}  // namespace

void IoUnit::Link(SessionBase* s) {
  s->prev = nullptr;
  s->next = sessions;
  if (sessions != nullptr) sessions->prev = s;
  sessions = s;
}

void IoUnit::Unlink(SessionBase* s) {
  if (s->prev != nullptr) {
    s->prev->next = s->next;
  } else if (sessions == s) {
    sessions = s->next;
  }
  if (s->next != nullptr) s->next->prev = s->prev;
  s->prev = s->next = nullptr;
}

Runtime::Runtime(const ServerOptions& options, const Handler& handler, const Classifier& classify)
    : options_(Normalize(options)),
      handler_(handler),
      classify_(classify),
      requestCtx_(WithCancel(options_.baseContext)),
      maxConnections_(options_.maxConnections),
      units_(MakeUnits(options_.ioThreads)),
      acceptor_(units_[0]->ioc),
      acceptRetry_(units_[0]->ioc),
      pool_(options_.workerThreads) {}

Runtime::~Runtime() { requestCtx_.cancel(); }

Error Runtime::ReloadTLS() {
  if (options_.tlsCertFile.empty() || options_.tlsKeyFile.empty()) return {};
  auto tls = LoadTLSContext(options_.tlsCertFile, options_.tlsKeyFile);
  if (!tls) return tls.error();
  std::lock_guard lock(tlsMu_);
  tls_ = std::move(*tls);
  return {};
}

Error Runtime::Listen() {
  if (Error err = ReloadTLS()) return err;
  // Each unit's event loop takes descriptors of its own when first used; made now, so
  // that running out of descriptors later fails one connection, not a loop.
  try {
    for (auto& unit : units_) asio::steady_timer(unit->ioc);
  } catch (const std::exception& e) {
    return Errorf("http: setting up the I/O loops failed: {}", e.what());
  }
  if (Error err = OpenListener(acceptor_, options_.listenAddress)) return err;
  error_code ec;
  tcp::endpoint local = acceptor_.local_endpoint(ec);
  port_.store(ec ? 0 : local.port(), std::memory_order_release);
  return Error();
}

void Runtime::Run() {
  if (!Stopping()) Accept();
  std::vector<std::thread> threads;
  for (size_t i = 1; i < units_.size(); ++i) {
    threads.emplace_back([this, i] { RunUnit(*units_[i]); });
  }
  RunUnit(*units_[0]);
  for (auto& t : threads) t.join();
  pool_.Stop();
  port_.store(0, std::memory_order_release);
}

void Runtime::RunUnit(IoUnit& unit) {
  while (true) {
    try {
      unit.ioc.run();
      return;
    } catch (const std::exception& e) {
      if (auto omitted = loopFailures_.Admit()) {
        logger().Error().Str("error", e.what()).Int("omitted", *omitted).Msg("Unexpected exception in the HTTP I/O loop");
      }
    } catch (...) {
      if (auto omitted = loopFailures_.Admit()) {
        logger().Error().Int("omitted", *omitted).Msg("Unexpected exception in the HTTP I/O loop");
      }
    }
  }
}

void Runtime::Accept() {
  IoUnit& unit = *units_[nextUnit_];
  nextUnit_ = (nextUnit_ + 1) % units_.size();
  // Setting up the next accept can fail too (out of memory, say): retried like a failed
  // accept, so that the listener never stops.
  try {
    AcceptOn(unit);
  } catch (const boost::system::system_error& e) {
    OnAcceptFailed(e.code());
  } catch (const std::bad_alloc&) {
    OnAcceptFailed(asio::error::no_memory);
  }
}

void Runtime::AcceptOn(IoUnit& unit) {
  // The peer's address comes with the accepted socket (no query of the socket for it).
  acceptor_.async_accept(unit.ioc, acceptedPeer_, [this, &unit](const error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
      OnAcceptFailed(ec);
      return;
    }
    acceptDelay_ = std::chrono::milliseconds(0);
    OnAccepted(unit, std::move(socket), acceptedPeer_);
    Accept();
  });
}

bool Runtime::ConnectionWaiting() {
  pollfd p{acceptor_.native_handle(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

void Runtime::OnAcceptFailed(const error_code& ec) {
  // Out of descriptors: an evictable connection makes room for the connection waiting to
  // be accepted. Accepting fails so even with none waiting, and then nothing is closed.
  if (OutOfResources(ec) && ConnectionWaiting()) EvictOne();
  if (auto omitted = acceptFailures_.Admit()) {
    logger().Warn().Str("error", ec.message()).Int("omitted", *omitted).Msg("Accepting an HTTP connection failed");
  }
  acceptDelay_ = acceptDelay_.count() == 0 ? kFirstAcceptDelay : std::min(acceptDelay_ * 2, kMaxAcceptDelay);
  acceptRetry_.expires_after(acceptDelay_);
  acceptRetry_.async_wait([this](const error_code& waitErr) {
    if (!waitErr && acceptor_.is_open()) Accept();
  });
}

void Runtime::OnAccepted(IoUnit& unit, tcp::socket socket, const tcp::endpoint& peer) {
  if (Stopping()) return;  // the socket closes as it goes out of scope
  if (active_.load(std::memory_order_acquire) >= maxConnections_ && !EvictOne()) {
    if (auto omitted = refusedConnections_.Admit()) {
      logger()
          .Warn()
          .Int("limit", maxConnections_)
          .Int("omitted", *omitted)
          .Msg("HTTP connection refused: at the connection limit and every connection is busy");
    }
    return;
  }
  active_.fetch_add(1, std::memory_order_acq_rel);
  asio::post(unit.ioc, [this, &unit, socket = std::move(socket), peer]() mutable {
    // A connection that cannot be set up (out of memory, say) is dropped; the loop goes on.
    try {
      std::shared_ptr<asio::ssl::context> tls;
      {
        std::lock_guard lock(tlsMu_);
        tls = tls_;
      }
      StartSession(*this, unit, std::move(socket), peer, tls);
    } catch (...) {
      OnSessionEnd();
      throw;
    }
  });
}

void Runtime::OnSessionEnd() {
  if (active_.fetch_sub(1, std::memory_order_acq_rel) == 1 && Stopping()) CheckDrained();
}

void Runtime::MarkEvictable(SessionBase* s) {
  std::lock_guard lock(evictMu_);
  if (s->inEvictList) {
    if (evictTail_ == s) return;
    (s->evictPrev != nullptr ? s->evictPrev->evictNext : evictHead_) = s->evictNext;
    s->evictNext->evictPrev = s->evictPrev;
  }
  s->inEvictList = true;
  s->evictNext = nullptr;
  s->evictPrev = evictTail_;
  if (evictTail_ != nullptr) {
    evictTail_->evictNext = s;
  } else {
    evictHead_ = s;
  }
  evictTail_ = s;
}

void Runtime::MarkBusy(SessionBase* s) {
  std::lock_guard lock(evictMu_);
  if (!s->inEvictList) return;
  s->inEvictList = false;
  (s->evictPrev != nullptr ? s->evictPrev->evictNext : evictHead_) = s->evictNext;
  (s->evictNext != nullptr ? s->evictNext->evictPrev : evictTail_) = s->evictPrev;
  s->evictPrev = s->evictNext = nullptr;
}

bool Runtime::EvictOne() {
  std::shared_ptr<SessionBase> victim;
  {
    std::lock_guard lock(evictMu_);
    // A connection leaves the list before it ends, so every one listed is alive.
    while (evictHead_ != nullptr && !victim) {
      SessionBase* s = evictHead_;
      victim = s->self.lock();
      s->inEvictList = false;
      evictHead_ = s->evictNext;
      (evictHead_ != nullptr ? evictHead_->evictPrev : evictTail_) = nullptr;
      s->evictPrev = s->evictNext = nullptr;
    }
  }
  if (!victim) return false;
  IoUnit* unit = victim->unit;
  asio::post(unit->ioc, [victim = std::move(victim)] { victim->Evict(); });
  return true;
}

bool Runtime::ReserveBody(uint64_t n) {
  uint64_t cur = inflightBody_.load(std::memory_order_relaxed);
  do {
    if (n > options_.maxInflightBodyBytes - std::min(cur, options_.maxInflightBodyBytes)) return false;
  } while (!inflightBody_.compare_exchange_weak(cur, cur + n, std::memory_order_acq_rel));
  return true;
}

bool Runtime::BodyFits(uint64_t n) const {
  const uint64_t cur = inflightBody_.load(std::memory_order_relaxed);
  return n <= options_.maxInflightBodyBytes - std::min(cur, options_.maxInflightBodyBytes);
}

void Runtime::ReleaseBody(uint64_t n) { inflightBody_.fetch_sub(n, std::memory_order_acq_rel); }

void Runtime::BodyRefused(std::string_view remote, uint64_t bytes) {
  if (auto omitted = refusedBodies_.Admit()) {
    logger()
        .Warn()
        .Str("remote", remote)
        .Int("bytes", bytes)
        .Int("limit", options_.maxInflightBodyBytes)
        .Int("omitted", *omitted)
        .Msg("HTTP request body refused: the bodies in flight would pass their limit");
  }
}

void Runtime::ForEachUnit(void (SessionBase::*action)()) {
  for (auto& unit : units_) {
    asio::post(unit->ioc, [u = unit.get(), action] {
      for (SessionBase* s = u->sessions; s != nullptr;) {
        SessionBase* next = s->next;
        (s->*action)();
        s = next;
      }
    });
  }
}

void Runtime::BeginShutdown() {
  if (!stopping_.exchange(true, std::memory_order_acq_rel)) {
    asio::post(units_[0]->ioc, [this] {
      error_code ec;
      acceptor_.close(ec);
      acceptRetry_.cancel();
    });
    ForEachUnit(&SessionBase::CloseIfIdle);
  }
  CheckDrained();
}

void Runtime::CheckDrained() {
  if (!Stopping() || active_.load(std::memory_order_acquire) != 0) return;
  {
    std::lock_guard lock(drain_->mu);
    if (drain_->drained) return;
    drain_->drained = true;
    // Without their guards the units' loops end once their last operations complete.
    for (auto& unit : units_) unit->guard.reset();
  }
  drain_->cv.notify_all();
}

bool Runtime::WaitDrained(const Context& ctx) {
  DoneRegistration onDone = ctx.OnDone([signal = drain_] {
    { std::lock_guard lock(signal->mu); }
    signal->cv.notify_all();
  });
  std::unique_lock lock(drain_->mu);
  drain_->cv.wait(lock, [&] { return drain_->drained || ctx.Done(); });
  return drain_->drained;
}

void Runtime::ForceClose() {
  forced_.store(true, std::memory_order_release);
  requestCtx_.cancel();
  ForEachUnit(&SessionBase::Close);
}

}  // namespace platform::http::detail
