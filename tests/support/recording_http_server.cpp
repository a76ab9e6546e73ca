/*
 * Runs a real HTTP server on a background thread and keeps a copy of what each client sends. Every
 * request passes through Handle, which records it, asks the current responder for a status and
 * then sleeps for the delay, if one is set. The test's thread and the server's threads share the
 * records and settings under mu_.
 */
#include "support/recording_http_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/base/strings.h"

namespace test_support {

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (platform::EqualFoldASCII(k, name)) return v;
  }
  // Unlike an empty string, nullopt tells a missing header from one with an empty value.
  return std::nullopt;
}

size_t RecordedRequest::HeaderCount(std::string_view name) const {
  return static_cast<size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return platform::EqualFoldASCII(h.first, name); }));
}

RecordingHttpServer::RecordingHttpServer() : responder_([](const RecordedRequest&) { return 200; }) {
  platform::http::ServerOptions options;
  options.listenAddress = "127.0.0.1:0";
  options.ioThreads = 1;
  options.workerThreads = 16;
  options.logger = platform::log::Logger();
  // Answers that must wait are made on the worker pool, the others at once.
  server_ = std::make_unique<platform::http::Server>(
      options, [this](platform::http::Request& req, platform::http::Response& res) { Handle(req, res); },
      [this](const platform::http::Request&) {
        std::lock_guard lock(mu_);
        return delay_.count() > 0 ? platform::http::Dispatch::kWorker : platform::http::Dispatch::kInline;
      });
  // Start runs on its own thread, and done_ becomes ready when it returns.
  done_ = std::async(std::launch::async, [s = server_.get()] { return s->Start(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Port 0 means not listening yet. The loop pauses 2 ms per turn and gives up early when Start
  // has already returned, since the port would then never appear.
  while ((port_ = server_->Port()) == 0) {
    if (done_.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready ||
        std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the recording HTTP server did not start";
      return;
    }
  }
}

RecordingHttpServer::~RecordingHttpServer() {
  // The server's callbacks use this object, so it is shut down and Start's thread has finished
  // before the members are destroyed.
  server_->Shutdown(platform::WithTimeout(platform::Context::Background(), std::chrono::seconds(5)).ctx);
  done_.wait();
}

std::string RecordingHttpServer::BaseURL() const { return fmt::format("http://127.0.0.1:{}", port_); }

void RecordingHttpServer::SetStatus(int status) {
  SetResponder([status](const RecordedRequest&) { return status; });
}

void RecordingHttpServer::SetResponder(Responder responder) {
  std::lock_guard lock(mu_);
  responder_ = std::move(responder);
}

void RecordingHttpServer::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  delay_ = delay;
}

std::vector<RecordedRequest> RecordingHttpServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

size_t RecordingHttpServer::Connections() const {
  std::lock_guard lock(mu_);
  // The set holds one "ip:port" per client connection, so two requests over one kept-alive
  // connection count once.
  return peers_.size();
}

void RecordingHttpServer::Handle(platform::http::Request& req, platform::http::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  rec.target = req.target;
  for (platform::http::Field f : req.header) rec.headers.emplace_back(std::string(f.name), std::string(f.value));
  rec.body = req.body;
  rec.remoteAddr = req.remoteAddr;
  rec.received = std::chrono::steady_clock::now();
  Responder responder;
  std::chrono::milliseconds delay;
  {
    // Recording comes before answering, so a client that has its response finds the request in
    // Requests(). The responder and delay are copied so that they run without the lock: a
    // responder may call this object's members, and one slow answer does not hold up the others.
    std::lock_guard lock(mu_);
    requests_.push_back(rec);
    peers_.insert(rec.remoteAddr);
    responder = responder_;
    delay = delay_;
  }
  res.status = responder(rec);
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

}  // namespace test_support
