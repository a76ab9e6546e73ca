#pragma once
// A bounded pool of threads for handlers that may block. Threads are started on demand,
// when a task arrives and every running thread is busy, up to the limit; beyond it tasks
// wait in order. An idle thread stays for the life of the pool.
//
// The pool's threads run kWorkerNiceIncrement nice levels below the thread that started
// them: what runs here grows with what a request brings (a large upload, a long listing),
// while the I/O threads answer every other connection, so on a busy machine a terminal's
// poll is not kept waiting behind the parsing of someone else's big body.
//
// Thread-safety: Submit may be called from any thread. Stop (or the destructor) runs
// every task already submitted, then joins the threads; nothing may be submitted after.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::http {

inline constexpr int kWorkerNiceIncrement = 5;

class WorkerPool {
 public:
  explicit WorkerPool(size_t maxThreads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues task; a task must not throw.
  void Submit(std::function<void()> task);
  void Stop();

 private:
  void Run();

  const size_t maxThreads_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace platform::http
