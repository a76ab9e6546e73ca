#include "platform/http/worker_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::http {

namespace {

// Lowers the calling thread's scheduling priority by kWorkerNiceIncrement (Linux keeps a
// nice value per thread). Best effort: a thread that cannot be lowered runs as it is.
void LowerThisThreadsPriority() {
  const pid_t tid = ::gettid();
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::min(current + kWorkerNiceIncrement, 19));
}

}  // namespace

WorkerPool::WorkerPool(size_t maxThreads) : maxThreads_(std::max<size_t>(maxThreads, 1)) {}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Submit(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    if (idle_ < tasks_.size() && threads_.size() < maxThreads_) {
      threads_.emplace_back([this] { Run(); });
      return;
    }
  }
  cv_.notify_one();
}

void WorkerPool::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) t.join();
}

void WorkerPool::Run() {
  LowerThisThreadsPriority();
  std::unique_lock lock(mu_);
  while (true) {
    if (tasks_.empty()) {
      if (stopping_) return;
      ++idle_;
      cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      --idle_;
      continue;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // drop what the task holds before taking the next one
    lock.lock();
  }
}

}  // namespace platform::http
