/*
 * Checks how contexts carry values and pass on their end. Contexts form a tree: WithValue,
 * WithCancel, WithTimeout and WithDeadline derive a child, lookups go from child towards parent,
 * and cancellation goes from parent to descendants. A context ends once, by cancel or by deadline,
 * and keeps that first reason in Err. OnDone ties a callback to the end for as long as its
 * DoneRegistration is held. The last test runs deriving, waiting and cancelling against each other
 * on several threads.
 */
#include "platform/base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Two packages that both call their key "tenant".
const ContextKey kTenantA("tenant");
const ContextKey kTenantB("tenant");

TEST(Context, TypedKeysWithTheSameNameDoNotCollide) {
  Context a = Context::Background().WithValue(kTenantA, std::string("acme"));
  // Keys are told apart by identity, so the second "tenant" adds a value beside the first instead
  // of hiding it.
  Context ab = a.WithValue(kTenantB, 42);

  ASSERT_NE(ab.ValueAs<std::string>(kTenantA), nullptr);
  EXPECT_EQ(*ab.ValueAs<std::string>(kTenantA), "acme");
  ASSERT_NE(ab.ValueAs<int>(kTenantB), nullptr);
  EXPECT_EQ(*ab.ValueAs<int>(kTenantB), 42);
  EXPECT_EQ(a.Value(kTenantB), nullptr);  // the parent is unchanged
}

TEST(Context, NearestValueWinsAndWrongTypeReadsAsAbsent) {
  Context parent = Context::Background().WithValue(kTenantA, std::string("outer"));
  Context child = parent.WithValue(kTenantA, std::string("inner"));
  EXPECT_EQ(*child.ValueAs<std::string>(kTenantA), "inner");
  EXPECT_EQ(*parent.ValueAs<std::string>(kTenantA), "outer");
  // The key is present but holds a string, so asking for an int gives null rather than a
  // conversion.
  EXPECT_EQ(child.ValueAs<int>(kTenantA), nullptr);
  EXPECT_EQ(Context::Background().Value(kTenantA), nullptr);
  // A default-constructed context is null and thus distinct from Background, yet looking up a
  // value in it is allowed and finds nothing.
  EXPECT_EQ(Context().Value(kTenantA), nullptr);
  EXPECT_TRUE(Context().IsNull());
  EXPECT_FALSE(Context::Background().IsNull());
}

TEST(Context, BackgroundNeverEnds) {
  Context bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Deadline().has_value());
  // WaitFor returns true when the context ends and false when the wait runs out first.
  EXPECT_FALSE(bg.WaitFor(1ms));
}

TEST(Context, CancelReachesChildrenThroughValuesButNotParents) {
  auto parent = WithCancel(Context::Background());
  Context withValue = parent.ctx.WithValue(kTenantA, std::string("acme"));
  auto child = WithCancel(withValue);
  // An hour is far longer than the test runs, so if this context ends, it was cancelled from
  // above.
  auto grandchild = WithTimeout(child.ctx, 1h);
  auto sibling = WithCancel(Context::Background());

  child.cancel();
  EXPECT_TRUE(child.ctx.Done());
  EXPECT_TRUE(grandchild.ctx.Done());
  EXPECT_FALSE(parent.ctx.Done());
  // A context made by WithValue has no cancel of its own. It ends with its parent, so cancelling
  // the child below it leaves it running.
  EXPECT_FALSE(withValue.Done());

  parent.cancel();
  EXPECT_TRUE(withValue.Done());
  EXPECT_TRUE(withValue.Err().Is(ErrCanceled()));
  EXPECT_EQ(withValue.Err().Text(), "context canceled");
  EXPECT_TRUE(grandchild.ctx.Err().Is(ErrCanceled()));
  EXPECT_FALSE(sibling.ctx.Done());
  // Values remain readable after the context has ended.
  EXPECT_EQ(*child.ctx.ValueAs<std::string>(kTenantA), "acme");
}

TEST(Context, CancelIsIdempotentAndKeepsTheFirstReason) {
  auto cc = WithTimeout(Context::Background(), 1h);
  cc.cancel();
  cc.cancel();
  EXPECT_TRUE(cc.ctx.Err().Is(ErrCanceled()));
}

TEST(Context, ChildOfAnEndedContextEndsAtOnce) {
  auto parent = WithCancel(Context::Background());
  parent.cancel();
  auto child = WithCancel(parent.ctx);
  EXPECT_TRUE(child.ctx.Done());
  EXPECT_TRUE(child.ctx.Err().Is(ErrCanceled()));
}

TEST(Context, DeadlineFires) {
  auto cc = WithTimeout(Context::Background(), 20ms);
  ASSERT_TRUE(cc.ctx.Deadline().has_value());
  // The 10s is only an upper limit for a slow machine; the wait returns once the 20ms deadline
  // fires.
  EXPECT_TRUE(cc.ctx.WaitFor(10s));
  EXPECT_TRUE(cc.ctx.Err().Is(ErrDeadlineExceeded()));
  EXPECT_EQ(cc.ctx.Err().Text(), "context deadline exceeded");
  // The deadline must not fire early, so the steady clock has reached it by the time the wait is
  // over.
  EXPECT_GE(std::chrono::steady_clock::now(), *cc.ctx.Deadline());
}

TEST(Context, DeadlineInThePastEndsAtOnce) {
  // With the deadline already one second past, the context is expected to be done on return,
  // without any waiting.
  auto cc = WithDeadline(Context::Background(), std::chrono::steady_clock::now() - 1s);
  EXPECT_TRUE(cc.ctx.Done());
  EXPECT_TRUE(cc.ctx.Err().Is(ErrDeadlineExceeded()));
}

TEST(Context, ChildKeepsTheEarlierDeadline) {
  auto parent = WithTimeout(Context::Background(), 30ms);
  auto later = WithTimeout(parent.ctx, 1h);
  auto plain = WithCancel(parent.ctx.WithValue(kTenantA, 1));
  // Asking for 1h under a parent with 30ms gives the parent's deadline. The plain cancel context
  // asks for none and inherits the same one, even through the value layer between them.
  EXPECT_EQ(later.ctx.Deadline(), parent.ctx.Deadline());
  EXPECT_EQ(plain.ctx.Deadline(), parent.ctx.Deadline());

  // A child may shorten the time: 1ms from now falls before the parent's 30ms deadline.
  auto earlier = WithTimeout(parent.ctx, 1ms);
  EXPECT_LT(*earlier.ctx.Deadline(), *parent.ctx.Deadline());

  // The parent's deadline ends the child that asked for a later one, with the same reason.
  EXPECT_TRUE(later.ctx.WaitFor(10s));
  EXPECT_TRUE(plain.ctx.WaitFor(10s));
  EXPECT_TRUE(later.ctx.Err().Is(ErrDeadlineExceeded()));
  EXPECT_TRUE(plain.ctx.Err().Is(ErrDeadlineExceeded()));
}

TEST(Context, CancelBeforeTheDeadlineReportsCanceled) {
  auto cc = WithTimeout(Context::Background(), 20ms);
  cc.cancel();
  // Sleeping past the 20ms deadline gives the timer its chance to fire, which must not replace the
  // earlier reason.
  std::this_thread::sleep_for(40ms);
  EXPECT_TRUE(cc.ctx.Err().Is(ErrCanceled()));
}

TEST(Context, WaitForReturnsFalseWhileRunning) {
  auto cc = WithCancel(Context::Background());
  EXPECT_FALSE(cc.ctx.WaitFor(5ms));
  EXPECT_FALSE(cc.ctx.Err());
}

TEST(Context, OnDoneRunsOnceWhenTheContextEnds) {
  auto parent = WithCancel(Context::Background());
  auto child = WithCancel(parent.ctx);
  int calls = 0;
  DoneRegistration reg = child.ctx.OnDone([&] { ++calls; });
  EXPECT_EQ(calls, 0);
  parent.cancel();
  // The counter is a plain int read straight after cancel, so the callback has to run before
  // cancel returns.
  EXPECT_EQ(calls, 1);
  // The child has already ended through its parent, so its own cancel must not run the callback
  // again.
  child.cancel();
  EXPECT_EQ(calls, 1);
}

TEST(Context, OnDoneRunsAtOnceWhenAlreadyEnded) {
  auto cc = WithCancel(Context::Background());
  cc.cancel();
  int calls = 0;
  // With the context already ended, the callback runs inside the OnDone call itself.
  DoneRegistration reg = cc.ctx.OnDone([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(Context, DroppedRegistrationDoesNotRun) {
  auto cc = WithCancel(Context::Background());
  int calls = 0;
  {
    // Destroying the registration at the end of this block withdraws the callback.
    DoneRegistration reg = cc.ctx.OnDone([&] { ++calls; });
  }
  DoneRegistration moved;
  {
    DoneRegistration reg = cc.ctx.OnDone([&] { calls += 10; });
    // Moving hands the callback over to the outer variable, so the emptied reg withdraws nothing
    // when it is destroyed.
    moved = std::move(reg);
  }
  cc.cancel();
  // The increments tell the callbacks apart: 10 is the moved one alone, 11 would mean the dropped
  // one ran too, and 0 that the move lost it.
  EXPECT_EQ(calls, 10);  // only the registration still held ran
}

TEST(Context, OnDoneOfADeadlineRunsOnTheTimer) {
  auto cc = WithTimeout(Context::Background(), 10ms);
  std::atomic<bool> ran{false};
  DoneRegistration reg = cc.ctx.OnDone([&] { ran = true; });
  EXPECT_TRUE(cc.ctx.WaitFor(10s));
  // WaitFor may return before the callback has run on the timer's thread, so the flag is atomic
  // and is polled for about a second.
  for (int i = 0; i < 1000 && !ran; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ran);
}

TEST(ContextConcurrency, CancelRacesWithDerivingAndWaiting) {
  for (int round = 0; round < 20; ++round) {
    auto root = WithCancel(Context::Background());
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
          auto child = WithTimeout(root.ctx.WithValue(kTenantA, i), 1h);
          DoneRegistration reg = child.ctx.OnDone([&] { ended.fetch_add(1); });
          // The first 49 children are dropped while the cancel may be under way. The last one is
          // waited for, and with an hour's timeout only the root's cancel can end it in time.
          if (i == 49) {
            EXPECT_TRUE(child.ctx.WaitFor(10s));
            EXPECT_TRUE(child.ctx.Err().Is(ErrCanceled()));
          }
        }
      });
    }
    threads.emplace_back([&] { root.cancel(); });
    for (auto& th : threads) th.join();
    EXPECT_TRUE(root.ctx.Done());
    // Each of the four threads holds its last registration until that child ends, which gives at
    // least four calls. Earlier children add to this only if the cancel reached them before they
    // were dropped, up to 4 * 50 = 200.
    EXPECT_GE(ended.load(), 4);
  }
}

}  // namespace
}  // namespace platform
