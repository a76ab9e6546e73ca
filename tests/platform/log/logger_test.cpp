/*
 * Checks the exact lines that loggers write, using an output held in memory. Most tests build a
 * JSONRig, start an event from its logger, chain fields onto it and end it with Msg, Msgf or Send.
 * That last call is what produces the line, which Text or Lines then reads back. With a constant
 * time stamp, whole lines can be compared byte for byte. The caller tests at the end also depend
 * on where their logging call stands in the source.
 */
#include "platform/log/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "platform/log/json_line_writer.h"
#include "platform/log/outputs.h"

namespace platform::log {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

// A JSON-line logger on a memory output whose time stamp is the fixed text "T".
struct JSONRig {
  explicit JSONRig(Level level = Level::kTrace, int callerDepth = 0, std::string layout = "T")
      : out(std::make_shared<MemoryOutput>()),
        logger({std::make_shared<JSONLineWriter>(out)}, LoggerOptions{level, std::move(layout), callerDepth}) {}
  std::string Text() const { return out->Text(); }

  // Must stay declared before logger: members are initialised in declaration order, and logger's
  // writer is built from this pointer.
  std::shared_ptr<MemoryOutput> out;
  Logger logger;
};

TEST(Logger, FieldsKeepTheirOrderAndTheMessageComesLast) {
  JSONRig rig;
  rig.logger.Info().Str("serial", "ABC").Int("count", 3).Bool("ok", true).Float("temp", 36.5).Msg(
      "Attendance records added");
  EXPECT_EQ(rig.Text(),
            R"({"time":"T","level":"info","serial":"ABC","count":3,"ok":true,"temp":36.5,)"
            R"("message":"Attendance records added"})"
            "\n");
}

TEST(Logger, FieldKindsAreWrittenAsJSON) {
  JSONRig rig;
  Error cause = Error::New("dial tcp: refused");
  // The values sit at the edges of each kind. The int8_t must come out as the number -5 and not as
  // a character, and the uint64_t maximum does not fit a signed 64-bit integer. The empty Error
  // adds no field, so the line has a single "error" key, taken from cause.
  rig.logger.Warn()
      .Int("neg", int8_t{-5})
      .Int("big", std::numeric_limits<uint64_t>::max())
      .Int("min", std::numeric_limits<int64_t>::min())
      .Float("nan", std::numeric_limits<double>::quiet_NaN())
      .Float("inf", -std::numeric_limits<double>::infinity())
      .Float("tiny", 1e-7)
      .Dur("took", 1500ms)
      .Time("at", Time::FromUnix(1740824100, 0, 3600))
      .Err(Error())
      .Err(cause)
      .AnErr("pushError", Errorf("push: {}", cause))
      .StrMap("headers", {{"z", "1"}, {"a", "<x>"}})
      .Strs("tables", {"ATTLOG", "OPER\"LOG"})
      .RawJSON("raw", R"({"k":[1,2]})")
      .Str("text", "line1\nline2 \"q\" <b>")
      .Str("we\"ird", "")
      .Msg("done");
  // JSON has no number for NaN or infinity, so both become quoted strings. The map comes out in
  // key order, a before z, although z was given first. The time 1740824100 is 10:15:00 UTC, and
  // its offset of 3600 seconds makes it 11:15:00+01:00. Raw JSON is inserted unquoted, while
  // quotes and newlines in keys and values are escaped.
  EXPECT_EQ(rig.Text(),
            R"({"time":"T","level":"warn","neg":-5,"big":18446744073709551615,"min":-9223372036854775808,)"
            R"("nan":"NaN","inf":"-Inf","tiny":1e-07,"took":"1.5s","at":"2025-03-01T11:15:00+01:00",)"
            R"("error":"dial tcp: refused","pushError":"push: dial tcp: refused",)"
            R"("headers":{"a":"<x>","z":"1"},"tables":["ATTLOG","OPER\"LOG"],"raw":{"k":[1,2]},)"
            R"("text":"line1\nline2 \"q\" <b>","we\"ird":"","message":"done"})"
            "\n");
}

TEST(Logger, SendAndMsgf) {
  JSONRig rig;
  // Send ends the event without a "message" key, whereas Msgf fills its placeholders in order and
  // writes the result as the message.
  rig.logger.Error().Str("k", "v").Send();
  rig.logger.Debug().Msgf("{} of {} failed", 2, "three");
  EXPECT_EQ(rig.Text(),
            "{\"time\":\"T\",\"level\":\"error\",\"k\":\"v\"}\n"
            "{\"time\":\"T\",\"level\":\"debug\",\"message\":\"2 of three failed\"}\n");
}

TEST(Logger, EventsBelowTheLevelWriteNothing) {
  JSONRig rig(Level::kWarn);
  EXPECT_FALSE(rig.logger.Enabled(Level::kInfo));
  EXPECT_TRUE(rig.logger.Enabled(Level::kWarn));
  // An event below the level is still a usable object: fields can be chained onto it and it can be
  // finished, but nothing is written.
  Event e = rig.logger.Info();
  EXPECT_FALSE(e.Enabled());
  e.Str("k", "v").Int("n", 1).Err(Error::New("x")).Msg("hidden");
  rig.logger.Trace().Msg("hidden");
  rig.logger.Debug().Msgf("hidden {}", 1);
  rig.logger.Log(Level::kDisabled).Msg("hidden");
  EXPECT_EQ(rig.Text(), "");

  rig.logger.Warn().Msg("shown");
  // kPanic is only a label on the line here; the call returns and the test goes on to its last
  // check.
  rig.logger.Log(Level::kPanic).Msg("shown too");
  EXPECT_THAT(rig.out->Lines(), testing::ElementsAre(HasSubstr("\"shown\""), HasSubstr("\"level\":\"panic\"")));
}

TEST(Logger, WithLevelSharesTheWriters) {
  JSONRig rig(Level::kError);
  // The copy gets its own level and the original keeps kError, so "a" is written and "b" is
  // dropped, though both loggers lead to the same output.
  Logger verbose = rig.logger.WithLevel(Level::kDebug);
  verbose.Debug().Msg("a");
  rig.logger.Debug().Msg("b");
  EXPECT_EQ(verbose.level(), Level::kDebug);
  EXPECT_EQ(rig.logger.level(), Level::kError);
  EXPECT_THAT(rig.out->Lines(), testing::ElementsAre(HasSubstr("\"a\"")));
}

TEST(Logger, DisabledLevelSilencesEverything) {
  JSONRig rig(Level::kDisabled);
  rig.logger.Error().Msg("x");
  rig.logger.Log(Level::kPanic).Msg("x");
  EXPECT_EQ(rig.Text(), "");
  Logger none;
  EXPECT_EQ(none.level(), Level::kDisabled);
  none.Error().Msg("nowhere");  // no writers, no crash
}

TEST(Logger, AbandonedEventWritesNothing) {
  JSONRig rig;
  {
    // The event goes out of scope without Msg or Send. The next line must then hold none of its
    // fields, so "k" must not turn up beside "after".
    Event e = rig.logger.Info();
    e.Str("k", "v");
  }
  rig.logger.Info().Msg("after");
  EXPECT_EQ(rig.Text(), "{\"time\":\"T\",\"level\":\"info\",\"message\":\"after\"}\n");
}

TEST(Logger, EventBuiltWhileAnotherIsOpenKeepsItsOwnFields) {
  JSONRig rig;
  // Lines appear in the order in which events are finished, not started, so inner comes first. A
  // field buffer shared between open events would mix "inner" into the outer line.
  Event outer = rig.logger.Info();
  outer.Str("outer", "1");
  rig.logger.Info().Str("inner", "2").Msg("inner");
  outer.Str("more", "3").Msg("outer");
  EXPECT_THAT(rig.out->Lines(),
              testing::ElementsAre("{\"time\":\"T\",\"level\":\"info\",\"inner\":\"2\",\"message\":\"inner\"}\n",
                                   "{\"time\":\"T\",\"level\":\"info\",\"outer\":\"1\",\"more\":\"3\",\"message\":\"outer\"}\n"));
}

TEST(Logger, TimeStampFollowsTheLayout) {
  JSONRig plain(Level::kInfo, 0, std::string(kDefaultTimeLayout));
  plain.logger.Info().Msg("x");
  EXPECT_THAT(plain.Text(), MatchesRegex(R"(\{"time":"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}",.*)"));

  // The zone part may be Z or an offset, because it depends on the zone of the machine running the
  // test.
  JSONRig milli(Level::kInfo, 0, std::string(kRFC3339MilliLayout));
  milli.logger.Info().Msg("x");
  EXPECT_THAT(milli.Text(),
              MatchesRegex(R"re(\{"time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}(Z|[-+][0-9]{2}:[0-9]{2})",.*)re"));

  // The stamp is the local reading of now.
  std::string before = FormatLayout(Time::Now(), "%Y-%m-%d %H:%M");
  JSONRig minutes(Level::kInfo, 0, "%Y-%m-%d %H:%M");
  minutes.logger.Info().Msg("x");
  // The minute may turn while the line is written, so the clock is read on both sides and a match
  // with either reading is enough.
  std::string after = FormatLayout(Time::Now(), "%Y-%m-%d %H:%M");
  std::string text = minutes.Text();
  EXPECT_TRUE(text.find(before) != std::string::npos || text.find(after) != std::string::npos) << text;
}

TEST(Logger, EachLoggerKeepsItsOwnLayoutWithinTheSameSecond) {
  // Loggers made and dropped one after another often reuse the same memory; the
  // formatted time of one must never show up in another.
  for (int i = 0; i < 20; ++i) {
    // The number makes each layout's output distinct. The space after it matters in the check
    // below: without it, "L1" would also match the start of "L10".
    std::string layout = "L" + std::to_string(i) + " %Y";
    JSONRig rig(Level::kInfo, 0, layout);
    rig.logger.Info().Msg("x");
    EXPECT_THAT(rig.Text(), StartsWith("{\"time\":\"L" + std::to_string(i) + " ")) << i;
  }
}

// The kernel's id of the calling thread, which is the number the logger is expected to record.
uint64_t ThisThread() { return static_cast<uint64_t>(::syscall(SYS_gettid)); }

TEST(Logger, CallerDepthOneRecordsFileLineFunctionAndThread) {
  JSONRig rig(Level::kInfo, 1);
  // Has to stay directly above the logging call: the + 1 names the very next line, so anything
  // inserted between the two makes the expected number wrong.
  const int line = __LINE__ + 1;
  rig.logger.Info().Str("k", "v").Msg("m");
  // At depth 1 the path is cut to the last directory and the file name.
  std::string want = "{\"time\":\"T\",\"level\":\"info\",\"caller\":\"log/logger_test.cpp:" + std::to_string(line) +
                     "\",\"callerfunc\":\"";
  std::string text = rig.Text();
  EXPECT_THAT(text, StartsWith(want));
  // Only a part of the function name is compared; gtest builds the enclosing class name from the
  // test's name, so that text is sure to occur in it.
  EXPECT_THAT(text, HasSubstr("CallerDepthOneRecordsFileLineFunctionAndThread"));
  EXPECT_THAT(text, HasSubstr("\",\"thread\":" + std::to_string(ThisThread()) + ",\"k\":\"v\",\"message\":\"m\"}\n"));
}

TEST(Logger, NegativeCallerDepthRecordsTheFullPath) {
  // A negative depth keeps the path just as the compiler spells it in __FILE__, without
  // shortening.
  JSONRig rig(Level::kInfo, -1);
  const int line = __LINE__ + 1;
  rig.logger.Info().Msg("m");
  EXPECT_THAT(rig.Text(), HasSubstr(std::string("\"caller\":\"") + __FILE__ + ":" + std::to_string(line) + "\""));
}

TEST(Logger, CallerDepthZeroRecordsNoCaller) {
  JSONRig rig(Level::kInfo, 0);
  rig.logger.Info().Msg("m");
  EXPECT_EQ(rig.Text(), "{\"time\":\"T\",\"level\":\"info\",\"message\":\"m\"}\n");
}

}  // namespace
}  // namespace platform::log
