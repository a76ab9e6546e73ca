// GET /api/attendance on a tenant holding 1,000,000 punches, over a real socket to the
// REST server on 127.0.0.1: body bytes over wall time (the client reads the chunked body
// and throws it away as it arrives), and the extra resident memory while the request
// runs, divided by the body size. The punches are stored directly in the tenant's store
// (ten devices, 100,000 each). Beside the listing's rate, the same number of bytes sent
// plainly over a fresh loopback connection is timed in the same rounds
// (attendance_loopback_mb_per_s) and the listing's share of it printed
// (attendance_json_loopback_ratio): absolute figures on a shared machine move severalfold
// between runs, the ratio holds still. Prints the figures as BENCH lines at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/api/server.h"
#include "app/storage/manager.h"
#include "model/context.h"
#include "orvex/options.h"
#include "orvex/server.h"
#include "support/process_memory.h"

namespace {

constexpr size_t kPunches = 1000000;
constexpr int kDevices = 10;
constexpr const char* kTenant = "bench.example";

void FillStore(app::storage::Manager& store) {
  const auto ctx = model::SetContextWithHostname(platform::Context::Background(), kTenant);
  std::mt19937_64 rng(42);
  const int64_t base = 1767225600;  // 2026-01-01T00:00:00Z
  std::vector<model::AttendanceRecord> batch(100);
  for (size_t stored = 0; stored < kPunches; stored += batch.size()) {
    for (model::AttendanceRecord& r : batch) {
      r.PIN = std::to_string(1 + rng() % 20000);
      r.DateTime = platform::Time::FromUnix(base + static_cast<int64_t>(rng() % (90 * 86400)));
      r.Status = static_cast<int64_t>(rng() % 6);
      r.Verify = 1;
    }
    store.AddAttendanceRecords(ctx, "SN-" + std::to_string(stored / (kPunches / kDevices)), batch);
  }
}

// Reads a chunked HTTP response from fd, discarding the body; returns the body's size,
// or nothing when the response is not a complete 200 with a chunked JSON envelope.
class DiscardingReader {
 public:
  explicit DiscardingReader(int fd) : fd_(fd), buf_(256 * 1024) {}

  std::optional<size_t> Read() {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!Fill()) return std::nullopt;
      head.append(buf_.data() + pos_, end_ - pos_);
      pos_ = end_;
    }
    const size_t headEnd = head.find("\r\n\r\n") + 4;
    if (head.rfind("HTTP/1.1 200", 0) != 0 || head.find("chunked") == std::string::npos) return std::nullopt;
    // Give back what followed the head.
    const size_t extra = head.size() - headEnd;
    pos_ = end_ - extra;

    size_t body = 0;
    std::string first, last;
    while (true) {
      std::optional<std::string> sizeLine = Line();
      if (!sizeLine) return std::nullopt;
      const size_t size = std::strtoull(sizeLine->c_str(), nullptr, 16);
      if (size == 0) break;
      size_t left = size;
      while (left > 0) {
        if (pos_ == end_ && !Fill()) return std::nullopt;
        const size_t n = std::min(left, end_ - pos_);
        if (first.size() < 32) first.append(buf_.data() + pos_, std::min(n, 32 - first.size()));
        last.append(buf_.data() + pos_, n);
        if (last.size() > 64) last.erase(0, last.size() - 16);
        pos_ += n;
        left -= n;
      }
      body += size;
      if (!Line()) return std::nullopt;  // the CRLF after the chunk
    }
    if (!Line()) return std::nullopt;  // the empty trailer line
    if (first.rfind("{\"success\":true", 0) != 0 || last.size() < 3 || last.substr(last.size() - 3) != "]}\n") {
      return std::nullopt;
    }
    return body;
  }

 private:
  bool Fill() {
    if (pos_ == end_) pos_ = end_ = 0;
    if (end_ == buf_.size()) {
      std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    const ssize_t n = ::recv(fd_, buf_.data() + end_, buf_.size() - end_, 0);
    if (n <= 0) return false;
    end_ += static_cast<size_t>(n);
    return true;
  }
  std::optional<std::string> Line() {
    std::string line;
    while (true) {
      if (pos_ == end_ && !Fill()) return std::nullopt;
      const char* start = buf_.data() + pos_;
      const void* nl = std::memchr(start, '\n', end_ - pos_);
      if (nl == nullptr) {
        line.append(start, end_ - pos_);
        pos_ = end_;
        continue;
      }
      const size_t n = static_cast<size_t>(static_cast<const char*>(nl) - start);
      line.append(start, n);
      pos_ += n + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
  }

  int fd_;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

struct Run {
  size_t bodyBytes = 0;
  double seconds = 0;
  long long extraResident = 0;
};

std::optional<Run> Fetch(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // Resident memory is sampled while the request runs; the peak over the level before it
  // is the request's extra memory.
  const long long before = test_support::ResidentBytes(getpid());
  std::atomic<bool> done{false};
  std::atomic<long long> peak{before};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), test_support::ResidentBytes(getpid()));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });

  const std::string request = std::string("GET /api/attendance HTTP/1.1\r\nHost: ") + kTenant + "\r\n\r\n";
  const auto start = std::chrono::steady_clock::now();
  std::optional<size_t> body;
  if (::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    body = DiscardingReader(fd).Read();
  }
  const auto end = std::chrono::steady_clock::now();
  done = true;
  sampler.join();
  ::close(fd);
  if (!body) return std::nullopt;
  peak = std::max(peak.load(), test_support::ResidentBytes(getpid()));
  return Run{*body, std::chrono::duration<double>(end - start).count(), peak.load() - before};
}

// The reference: bytes sent in 64 KiB writes by a thread over a fresh loopback connection
// and read and thrown away here in 256 KiB reads, as the listing's client reads; returns
// the seconds from connecting to the end of the stream, or nothing when fewer bytes
// arrived.
std::optional<double> LoopbackSeconds(size_t bytes) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener);
    return std::nullopt;
  }
  std::thread sender([listener, bytes] {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    const std::vector<char> chunk(64 * 1024, 'x');
    for (size_t left = bytes; left > 0;) {
      const ssize_t n = ::send(fd, chunk.data(), std::min(left, chunk.size()), MSG_NOSIGNAL);
      if (n <= 0) break;
      left -= static_cast<size_t>(n);
    }
    ::close(fd);
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  size_t received = 0;
  const auto start = std::chrono::steady_clock::now();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::vector<char> buf(256 * 1024);
    for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) received += static_cast<size_t>(n);
  }
  const auto end = std::chrono::steady_clock::now();
  ::close(fd);
  sender.join();
  ::close(listener);
  if (received != bytes) return std::nullopt;
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main() {
  const platform::log::Logger logger = platform::log::NewConsoleLogger(platform::log::Level::kWarn, false);
  app::storage::Manager store(logger);
  FillStore(store);

  auto facade = orvex::Server::NewServer({orvex::WithAddress("127.0.0.1:0"), orvex::WithLogger(logger)});
  app::config::Config cfg;
  cfg.Server.API.Host = "127.0.0.1";
  cfg.Server.API.Port = 0;
  auto api = app::api::Server::NewServer(cfg, store, *facade, logger, nullptr);
  std::thread serving([&] { (void)api->Start(); });
  while (api->Port() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The first request runs on a cold server: its memory is the conservative figure.
  std::optional<Run> cold = Fetch(api->Port());
  // Listing and reference in turn, so that a burst of outside load slows both alike.
  double best = 0, loopback = 0;
  for (int i = 0; i < 5 && cold; ++i) {
    std::optional<Run> run = Fetch(api->Port());
    const std::optional<double> copy = LoopbackSeconds(cold->bodyBytes);
    if (!run || !copy) {
      cold.reset();
      break;
    }
    best = std::max(best, static_cast<double>(run->bodyBytes) / 1e6 / run->seconds);
    loopback = std::max(loopback, static_cast<double>(cold->bodyBytes) / 1e6 / *copy);
  }

  auto [ctx, cancel] = platform::WithTimeout(platform::Context::Background(), std::chrono::seconds(5));
  (void)api->Shutdown(ctx);
  cancel();
  serving.join();
  if (!cold) {
    std::fprintf(stderr, "attendance listing or loopback reference failed or was incomplete\n");
    return 1;
  }
  std::printf("body %.1f MB for %zu punches\n", static_cast<double>(cold->bodyBytes) / 1e6, kPunches);
  std::printf("BENCH attendance_json_mb_per_s %.1f MB/s\n", best);
  std::printf("BENCH attendance_loopback_mb_per_s %.1f MB/s\n", loopback);
  std::printf("BENCH attendance_json_loopback_ratio %.3f ratio\n", best / loopback);
  std::printf("BENCH attendance_peak_rss_ratio %.3f ratio\n",
              static_cast<double>(cold->extraResident) / static_cast<double>(cold->bodyBytes));
  return 0;
}
