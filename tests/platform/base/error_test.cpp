/*
 * Checks errors as chains of shared nodes, and Result, which holds either a value or such an
 * error. Errorf, Error::Wrap and MakeError build a node that can point to a cause; Unwrap steps to
 * that cause, Is searches the chain for a given node, and As searches it for a node type. Matching
 * goes by node identity, so equal texts do not make equal errors. An empty Error stands for
 * success, which is why tests expect false where nothing went wrong.
 */
#include "platform/base/error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/result.h"

namespace platform {
namespace {

// A typed error carrying a class, the way the codec's errors do.
class ClassError : public ErrorNode {
 public:
  // The empty Error() passed to the base leaves the cause unset, so a ClassError is the last node
  // of its chain.
  ClassError(std::string cls, std::string text) : ErrorNode(std::move(text), Error()), cls_(std::move(cls)) {}
  const std::string& cls() const { return cls_; }

 private:
  std::string cls_;
};

// Adds nothing to ErrorNode but a type of its own, so As can tell it from ClassError. The
// inherited constructors let it take a cause.
class OtherTypedError : public ErrorNode {
 public:
  using ErrorNode::ErrorNode;
};

const Error& ErrMissingArgument() {
  // The static is built on the first call and shared by later ones. Is compares nodes, so a new
  // error on each call would match none of those handed out before.
  static const Error e = Error::New("missing required argument");
  return e;
}

TEST(Error, EmptyErrorMeansSuccess) {
  Error ok;
  EXPECT_FALSE(ok);
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.Text(), "");
  EXPECT_FALSE(ok.Unwrap());
  // Empty matches empty, but a real error does not match the empty one, as the next test shows.
  EXPECT_TRUE(ok.Is(Error()));
  EXPECT_EQ(ok.As<ClassError>(), nullptr);
}

TEST(Error, ErrorfWrapsTheFirstErrorArgumentAndKeepsItReachable) {
  Error inner = Errorf("reading {}: {}", "body", ErrMissingArgument());
  Error outer = Errorf("{} handler failed: {}", "attlog", inner);

  EXPECT_EQ(outer.Text(), "attlog handler failed: reading body: missing required argument");
  EXPECT_TRUE(outer.Unwrap().Is(inner));
  // The same node address shows that wrapping shares the cause instead of copying it.
  EXPECT_EQ(outer.Unwrap().node(), inner.node());
  EXPECT_TRUE(outer.Is(inner));
  EXPECT_TRUE(outer.Is(ErrMissingArgument()));
  EXPECT_FALSE(outer.Is(Error()));
  EXPECT_FALSE(inner.Is(outer));  // a cause does not know its wrappers
}

TEST(Error, IsComparesIdentityNotText) {
  Error lookalike = Error::New("missing required argument");
  Error wrapped = Errorf("setup: {}", lookalike);
  EXPECT_EQ(lookalike.Text(), ErrMissingArgument().Text());
  EXPECT_FALSE(wrapped.Is(ErrMissingArgument()));
  EXPECT_TRUE(wrapped.Is(lookalike));
}

TEST(Error, EmbeddingTheTextDoesNotWrap) {
  // Text() yields a plain string, so Errorf sees no error argument and has nothing to link to.
  Error e = Errorf("setup: {}", ErrMissingArgument().Text());
  EXPECT_EQ(e.Text(), "setup: missing required argument");
  EXPECT_FALSE(e.Unwrap());
  EXPECT_FALSE(e.Is(ErrMissingArgument()));
}

TEST(Error, OnlyTheFirstErrorArgumentBecomesTheCause) {
  Error first = Error::New("first");
  Error second = Error::New("second");
  Error e = Errorf("{} and {}", first, second);
  // Both texts are printed, yet only the first error joins the chain, so the second can no longer
  // be found with Is.
  EXPECT_EQ(e.Text(), "first and second");
  EXPECT_TRUE(e.Is(first));
  EXPECT_FALSE(e.Is(second));
}

TEST(Error, ErrorfWithoutErrorArgumentsHasNoCause) {
  Error e = Errorf("port {} out of range", 70000);
  EXPECT_EQ(e.Text(), "port 70000 out of range");
  EXPECT_FALSE(e.Unwrap());
}

TEST(Error, WrapPrefixesTheCauseText) {
  // Wrap puts no separator of its own between the two texts, so the prefix has to end in ": ".
  Error e = Error::Wrap("error reading config file: ", ErrMissingArgument());
  EXPECT_EQ(e.Text(), "error reading config file: missing required argument");
  EXPECT_TRUE(e.Is(ErrMissingArgument()));
}

TEST(Error, AsFindsTheFirstTypedNodeAlongTheChain) {
  Error typed = MakeError<ClassError>("PARSE_ERROR", "bad line");
  // Two untyped layers lie above the typed node, so As has to walk past both to reach it.
  Error chain = Errorf("upload: {}", Errorf("line 3: {}", typed));

  const ClassError* found = chain.As<ClassError>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->cls(), "PARSE_ERROR");
  EXPECT_EQ(found->text(), "bad line");
  // A search for a type that is not on the chain ends in null, even though another typed node is
  // there.
  EXPECT_EQ(chain.As<OtherTypedError>(), nullptr);
  EXPECT_TRUE(chain.Is(typed));

  // The outermost typed node wins when several are on the chain.
  Error outerTyped = MakeError<ClassError>("COMMAND_ERROR", "wrapped: " + chain.Text());
  EXPECT_EQ(outerTyped.As<ClassError>()->cls(), "COMMAND_ERROR");
}

TEST(Error, TypedNodeCanWrapACause) {
  Error cause = Error::New("timeout");
  // The text and the cause are separate arguments: the first decides what is printed, the second
  // what Is can reach.
  Error e = MakeError<OtherTypedError>("push failed: " + cause.Text(), cause);
  EXPECT_NE(e.As<OtherTypedError>(), nullptr);
  EXPECT_TRUE(e.Is(cause));
}

TEST(Error, FormatsAsItsText) {
  Error e = Errorf("a: {}", Error::New("b"));
  // An Error can be passed to fmt directly and prints its whole text, causes included.
  EXPECT_EQ(fmt::format("[{}]", e), "[a: b]");
}

TEST(Result, HoldsAValue) {
  Result<std::string> r = std::string("abc");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(static_cast<bool>(r));
  EXPECT_EQ(r.value(), "abc");
  EXPECT_EQ(r->size(), 3u);
  // Asking a successful Result for its error is allowed and gives the empty one.
  EXPECT_FALSE(r.error());
}

TEST(Result, HoldsAnErrorWithItsIdentity) {
  Result<int> r = Errorf("wrap: {}", ErrMissingArgument());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "wrap: missing required argument");
  // The error keeps its chain inside the Result, so the original cause is still found by identity.
  EXPECT_TRUE(r.error().Is(ErrMissingArgument()));
}

TEST(Result, MovesMoveOnlyValuesOut) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  // A unique_ptr cannot be copied, so the Result is turned into an rvalue to let value() hand its
  // content over.
  std::unique_ptr<int> v = std::move(r).value();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, 7);
}

}  // namespace
}  // namespace platform
