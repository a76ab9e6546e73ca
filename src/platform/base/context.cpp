/*
 * Implements contexts as chains of nodes that carry values, with a separate tree of cancel states
 * beside them. Each node points to its nearest cancel state, or to none if it can never end.
 * Cancelling a state wakes its waiters, then cancels its children, then runs its callbacks.
 * Deadlines go through one background thread, which cancels a state the same way when its time
 * comes.
 */
#include "platform/base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace platform {

const Error& ErrCanceled() {
  static const Error e = Error::New("context canceled");
  return e;
}

const Error& ErrDeadlineExceeded() {
  static const Error e = Error::New("context deadline exceeded");
  return e;
}

namespace detail {

// A child owns its parent, while the parent holds the child only weakly, so there is no ownership
// cycle. When the last reference to a child goes, its destructor removes its entry from the
// parent.
struct CancelState : std::enable_shared_from_this<CancelState> {
  std::atomic<bool> done{false};
  std::mutex mu;
  std::condition_variable cv;
  Error err;
  std::optional<SteadyTime> deadline;
  std::shared_ptr<CancelState> parent;
  uint64_t idInParent = 0;
  // Children and callbacks draw from the same counter, so an id names one entry at most across
  // both maps and Forget can erase it from both.
  uint64_t nextId = 1;
  std::map<uint64_t, std::weak_ptr<CancelState>> children;
  std::map<uint64_t, std::function<void()>> callbacks;

  ~CancelState() {
    if (parent) parent->Forget(idInParent);
  }

  void Forget(uint64_t id) {
    std::lock_guard lock(mu);
    children.erase(id);
    callbacks.erase(id);
  }

  // The first call wins: later ones return early and leave err as it was.
  void Cancel(const Error& why) {
    std::map<uint64_t, std::weak_ptr<CancelState>> kids;
    std::map<uint64_t, std::function<void()>> fns;
    {
      std::lock_guard lock(mu);
      if (done.load(std::memory_order_relaxed)) return;
      err = why;
      done.store(true, std::memory_order_release);
      // Both maps are emptied under the lock but worked through after it is released. A callback
      // may release a registration, and a dying child calls Forget, and both lock mu again. A
      // callback already swapped out still runs even if its registration is released meanwhile.
      kids.swap(children);
      fns.swap(callbacks);
    }
    cv.notify_all();
    for (auto& [id, weak] : kids) {
      if (auto child = weak.lock()) child->Cancel(why);
    }
    for (auto& [id, fn] : fns) fn();
  }

  // Links a new child; cancels it at once when this state has already ended.
  void Adopt(const std::shared_ptr<CancelState>& child) {
    Error ended;
    {
      std::lock_guard lock(mu);
      if (done.load(std::memory_order_relaxed)) {
        ended = err;
      } else {
        child->idInParent = nextId++;
        children.emplace(child->idInParent, child);
        child->parent = shared_from_this();
      }
    }
    // Done after unlocking. A child of an ended parent is not linked; it just takes over the
    // parent's error.
    if (ended) child->Cancel(ended);
  }
};

struct ContextNode {
  std::shared_ptr<const ContextNode> parent;
  const ContextKey* key = nullptr;
  std::any value;
  std::shared_ptr<CancelState> cancel;  // nearest cancellation scope; null: never ends
};

namespace {

// One thread for every deadline of the process: it cancels each context when its
// deadline passes. Started on the first deadline; it lives as long as the process.
class DeadlineTimer {
 public:
  static DeadlineTimer& Instance() {
    static DeadlineTimer* timer = new DeadlineTimer();  // never destroyed: the thread outlives statics
    return *timer;
  }

  // The queue holds the state weakly, so a pending deadline does not keep an abandoned context
  // alive; its entry stays until the time passes and then does nothing.
  void Add(SteadyTime when, const std::shared_ptr<CancelState>& state) {
    {
      std::lock_guard lock(mu_);
      queue_.push(Entry{when, state});
    }
    // The thread may be sleeping towards a later deadline. Waking it makes Run look at the top
    // again, so a 5 s entry added during a 10 s wait is still on time.
    cv_.notify_one();
  }

 private:
  struct Entry {
    SteadyTime when;
    std::weak_ptr<CancelState> state;
    bool operator>(const Entry& o) const { return when > o.when; }
  };

  DeadlineTimer() {
    std::thread([this] { Run(); }).detach();
  }

  void Run() {
    std::unique_lock lock(mu_);
    while (true) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      SteadyTime when = queue_.top().when;
      if (std::chrono::steady_clock::now() < when) {
        cv_.wait_until(lock, when);
        continue;
      }
      std::weak_ptr<CancelState> weak = queue_.top().state;
      queue_.pop();
      // Unlocked while cancelling, because a callback may create another deadline and Add needs
      // mu_. Callbacks run on this thread, so a slow one delays the deadlines behind it.
      lock.unlock();
      if (auto state = weak.lock()) state->Cancel(ErrDeadlineExceeded());
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  // std::greater turns the heap around so that the earliest deadline is on top.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
};

}  // namespace
}  // namespace detail

DoneRegistration::DoneRegistration(DoneRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {}

DoneRegistration& DoneRegistration::operator=(DoneRegistration&& other) noexcept {
  if (this != &other) {
    // The registration held so far is withdrawn first; otherwise its callback would stay linked
    // with nobody able to remove it.
    Release();
    state_ = std::move(other.state_);
    id_ = other.id_;
  }
  return *this;
}

DoneRegistration::~DoneRegistration() { Release(); }

void DoneRegistration::Release() {
  if (state_) state_->Forget(id_);
  state_.reset();
}

Context Context::Background() {
  static const std::shared_ptr<const detail::ContextNode> root = std::make_shared<detail::ContextNode>();
  return Context(root);
}

Context Context::WithValue(const ContextKey& key, std::any value) const {
  auto node = std::make_shared<detail::ContextNode>();
  node->parent = node_;
  // Keys are compared by address, so the key object must outlive the contexts that use it.
  node->key = &key;
  node->value = std::move(value);
  node->cancel = node_ ? node_->cancel : nullptr;
  return Context(std::move(node));
}

const std::any* Context::Value(const ContextKey& key) const {
  // The search runs from the newest node to the root, so a nearer value hides an older one under
  // the same key.
  for (const detail::ContextNode* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == &key) return &n->value;
  }
  return nullptr;
}

const std::shared_ptr<detail::CancelState>& Context::State() const {
  static const std::shared_ptr<detail::CancelState> none;
  return node_ ? node_->cancel : none;
}

bool Context::Done() const {
  const auto& s = State();
  return s && s->done.load(std::memory_order_acquire);
}

Error Context::Err() const {
  const auto& s = State();
  // The acquire load pairs with the release store in Cancel; err itself is read under the lock.
  if (!s || !s->done.load(std::memory_order_acquire)) return Error();
  std::lock_guard lock(s->mu);
  return s->err;
}

std::optional<SteadyTime> Context::Deadline() const {
  const auto& s = State();
  if (!s) return std::nullopt;
  return s->deadline;
}

// Returns true if the context has ended and false if the full time passed first. Without a cancel
// state it simply sleeps.
bool Context::WaitFor(Duration d) const {
  const auto& s = State();
  if (!s) {
    std::this_thread::sleep_for(d);
    return false;
  }
  std::unique_lock lock(s->mu);
  s->cv.wait_for(lock, d, [&] { return s->done.load(std::memory_order_relaxed); });
  return s->done.load(std::memory_order_relaxed);
}

DoneRegistration Context::OnDone(std::function<void()> fn) const {
  const auto& s = State();
  // A context that can never end drops fn without calling it.
  if (!s) return DoneRegistration();
  {
    std::lock_guard lock(s->mu);
    if (!s->done.load(std::memory_order_relaxed)) {
      uint64_t id = s->nextId++;
      s->callbacks.emplace(id, std::move(fn));
      return DoneRegistration(s, id);
    }
  }
  // Already ended: fn runs right here on the caller's thread, with the lock released so that it
  // may use the context.
  fn();
  return DoneRegistration();
}

CancelableContext WithCancel(const Context& parent) {
  auto state = std::make_shared<detail::CancelState>();
  const auto& parentState = parent.State();
  if (parentState) {
    state->deadline = parentState->deadline;
    parentState->Adopt(state);
  }
  auto node = std::make_shared<detail::ContextNode>();
  node->parent = parent.node_;
  node->cancel = state;
  // Held weakly, so keeping the cancel function does not keep the state alive; calling it after
  // the state is gone does nothing.
  std::weak_ptr<detail::CancelState> weak = state;
  return CancelableContext{Context(std::move(node)), [weak] {
                             if (auto s = weak.lock()) s->Cancel(ErrCanceled());
                           }};
}

CancelableContext WithDeadline(const Context& parent, SteadyTime deadline) {
  CancelableContext cc = WithCancel(parent);
  const auto& state = cc.ctx.State();
  // Only a sooner deadline counts. With a parent due in 5 s, asking for 10 s keeps the 5 s and
  // adds no timer entry, since the parent's cancellation reaches this state anyway.
  if (!state->deadline || deadline < *state->deadline) {
    state->deadline = deadline;
    // A deadline already reached ends the context before it is returned, without waiting for the
    // timer thread.
    if (std::chrono::steady_clock::now() >= deadline) {
      state->Cancel(ErrDeadlineExceeded());
    } else {
      detail::DeadlineTimer::Instance().Add(deadline, state);
    }
  }
  return cc;
}

CancelableContext WithTimeout(const Context& parent, Duration timeout) {
  return WithDeadline(parent, std::chrono::steady_clock::now() + timeout);
}

}  // namespace platform
