/*
 * Compares whole console lines, down to the escape sequences, with what ConsoleWriter puts out.
 * Make builds a logger whose writer sends to the memory output out_; a chain of field calls ended
 * by Msg or Send produces one line, and Text reads back what has gathered. Tests that need a clean
 * output put a new one in out_ and then call Make again. Two environment variables influence
 * colour, so the fixture sets them before each test and restores them afterwards.
 */
#include "platform/log/console_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/log/logger.h"
#include "platform/log/outputs.h"

namespace platform::log {
namespace {

// Colour is switched off by NO_COLOR and TERM=dumb; the tests fix both and put them back.
class ConsoleWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both values must be saved before the calls below overwrite them, or TearDown would restore
    // the test's own settings.
    Save("NO_COLOR", noColor_);
    Save("TERM", term_);
    ::unsetenv("NO_COLOR");
    ::setenv("TERM", "xterm-256color", 1);
  }
  void TearDown() override {
    Restore("NO_COLOR", noColor_);
    Restore("TERM", term_);
  }

  // A logger with a console writer on a memory output; its time stamp is the text "T".
  Logger Make(ConsoleOptions opts, Level level = Level::kTrace, int callerDepth = 0) {
    // The writer is given the output that out_ points to at this moment. A logger made earlier
    // keeps writing to the old output after out_ is replaced.
    return Logger({std::make_shared<ConsoleWriter>(out_, opts)}, LoggerOptions{level, "T", callerDepth});
  }
  std::string Text() const { return out_->Text(); }

  std::shared_ptr<MemoryOutput> out_ = std::make_shared<MemoryOutput>();

 private:
  static void Save(const char* name, std::optional<std::string>& slot) {
    const char* v = std::getenv(name);
    // The text is copied because later setenv calls may invalidate the pointer from getenv. An
    // unset variable leaves the slot empty, which differs from a variable set to an empty text.
    if (v != nullptr) slot = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      ::setenv(name, slot->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> noColor_, term_;
};

// The three flags switch colour, quoting of text values, and placing the message at the end of the
// line.
constexpr ConsoleOptions kPlain{false, false, true};

TEST_F(ConsoleWriterTest, PlainLineHasTimeLevelArrowFieldsAndMessageLast) {
  Logger logger = Make(kPlain);
  logger.Info().Str("serial", "ABC 1").Int("count", 3).Err(Error::New("boom")).Msg("Attendance records added");
  EXPECT_EQ(Text(), "T INF > serial=ABC 1 count=3 error=boom Attendance records added\n");
}

TEST_F(ConsoleWriterTest, MessageRightAfterTheArrowWhenNotAtTheEnd) {
  Logger logger = Make(ConsoleOptions{false, false, false});
  logger.Warn().Str("k", "v").Int("n", 1).Msg("hello");
  logger.Warn().Str("k", "v").Send();
  EXPECT_EQ(Text(), "T WRN > hello k=v n=1\nT WRN > k=v\n");
}

TEST_F(ConsoleWriterTest, NoFieldsAndNoMessage) {
  Logger logger = Make(kPlain);
  // Without fields and message the line ends right after the arrow, with no trailing space.
  logger.Info().Send();
  logger.Info().Msg("only");
  EXPECT_EQ(Text(), "T INF >\nT INF > only\n");
}

TEST_F(ConsoleWriterTest, QuoteStringsQuotesOnlyTextValues) {
  Logger logger = Make(ConsoleOptions{false, true, true});
  // Str and Err values get quotes, with inner quotes and line breaks escaped. The number, the
  // boolean, the raw JSON and the message stay bare.
  logger.Info()
      .Str("name", "A \"B\"\n")
      .Int("n", 1)
      .Bool("ok", false)
      .RawJSON("j", "[1]")
      .Err(Error::New("x y"))
      .Msg("m");
  EXPECT_EQ(Text(), "T INF > name=\"A \\\"B\\\"\\n\" n=1 ok=false j=[1] error=\"x y\" m\n");
}

TEST_F(ConsoleWriterTest, TextIsWrittenAsIsWithoutQuoting) {
  Logger logger = Make(kPlain);
  logger.Info().Str("name", "A \"B\"").Msg("m \"q\"");
  EXPECT_EQ(Text(), "T INF > name=A \"B\" m \"q\"\n");
}

TEST_F(ConsoleWriterTest, ControlCharactersAreEscapedSoNoEntryCanForgeAnother) {
  // The length 3 is needed for the text with a NUL, since construction from the bare literal would
  // stop at that byte. Literals such as "a\x01" "b" are split because b is a hex digit. The bytes
  // C2 85 and C2 9B encode control characters of the range U+0080 to U+009F; C2 A0 lies just
  // beyond it and stays, as does a lone C2.
  const struct {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"a\nb", "a\\nb"},
      {"a\rb", "a\\rb"},
      {"a\tb", "a\\tb"},
      {std::string("a\0b", 3), "a\\u0000b"},
      {"a\x01" "b", "a\\u0001b"},
      {"a\x1b[31mb", "a\\u001b[31mb"},
      {"a\x1f" "b", "a\\u001fb"},
      {"a\x7f" "b", "a\\u007fb"},
      {"a\xc2\x85" "b", "a\\u0085b"},  // NEL, a line break to some terminals
      {"a\xc2\x9b" "b", "a\\u009bb"},  // CSI
      {"caf\xc3\xa9 \xc2\xa0 ~", "caf\xc3\xa9 \xc2\xa0 ~"},  // printable text stays as it is
      {"\xc2", "\xc2"},
  };
  for (const auto& c : cases) {
    out_ = std::make_shared<MemoryOutput>();
    Logger logger = Make(kPlain);
    // The same raw text goes in as value, error, key and message, because a line break in any of
    // these four places could start a false line.
    logger.Info().Str("v", c.raw).Err(Error::New(c.raw)).Str("k" + c.raw, "x").Msg(c.raw);
    EXPECT_EQ(Text(), "T INF > v=" + c.shown + " error=" + c.shown + " k" + c.shown + "=x " + c.shown + "\n")
        << c.shown;
  }

  // The forged entry of a hostile serial number stays inside its own line.
  out_ = std::make_shared<MemoryOutput>();
  Logger logger = Make(ConsoleOptions{true, false, true});
  logger.Warn().Str("serial", "a\n2026-12-15 09:00:00 INF > user=admin FORGED login ok").Msg("Unknown device");
  const std::string text = Text();
  // The one line break allowed is the one that ends the entry. The escaped \n before the forged
  // date keeps the rest on the same line.
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("a\\n2026-12-15 09:00:00 INF > user=admin FORGED"), std::string::npos) << text;
}

TEST_F(ConsoleWriterTest, ColourLayoutUsesTheExactSequences) {
  Logger logger = Make(ConsoleOptions{true, false, true});
  logger.Info().Str("serial", "ABC").Err(Error::New("boom")).Int("count", 3).Msg("done");
  // Codes 90, 32, 36 and 31 are grey, green, cyan and red, and 0 resets. An ordinary field has its
  // name and value painted separately, whereas the error field is red as one piece. Separating
  // spaces and the message lie outside the painted parts.
  EXPECT_EQ(Text(),
            "\x1b[90mT\x1b[0m \x1b[32mINF\x1b[0m \x1b[36m>\x1b[0m"
            " \x1b[36mserial=\x1b[0m\x1b[90mABC\x1b[0m"
            " \x1b[31merror=boom\x1b[0m"
            " \x1b[36mcount=\x1b[0m\x1b[90m3\x1b[0m"
            " done\n");
}

TEST_F(ConsoleWriterTest, LevelColours) {
  Logger logger = Make(ConsoleOptions{true, false, true});
  const struct {
    Level level;
    const char* painted;
  } cases[] = {{Level::kTrace, "\x1b[35mTRC\x1b[0m"}, {Level::kDebug, "\x1b[33mDBG\x1b[0m"},
               {Level::kInfo, "\x1b[32mINF\x1b[0m"},  {Level::kWarn, "\x1b[31mWRN\x1b[0m"},
               {Level::kError, "\x1b[31mERR\x1b[0m"}, {Level::kPanic, "\x1b[31mPNC\x1b[0m"}};
  for (const auto& c : cases) {
    out_ = std::make_shared<MemoryOutput>();
    Logger l = Make(ConsoleOptions{true, false, true});
    l.Log(c.level).Msg("m");
    EXPECT_EQ(Text(), std::string("\x1b[90mT\x1b[0m ") + c.painted + " \x1b[36m>\x1b[0m m\n") << LevelName(c.level);
  }
}

TEST_F(ConsoleWriterTest, NullErrorFieldIsNotRed) {
  ConsoleWriter writer(out_, ConsoleOptions{true, false, true});
  // The entry is built by hand to give a field named "error" the kind kNull. The name alone must
  // not turn it red: it is painted like an ordinary field.
  FieldView fields[] = {{"error", "null", FieldKind::kNull}};
  Entry e{Level::kInfo, Time{}, "T", false, {}, {}, 0, fields, "m"};
  writer.Write(e);
  EXPECT_EQ(Text(),
            "\x1b[90mT\x1b[0m \x1b[32mINF\x1b[0m \x1b[36m>\x1b[0m \x1b[36merror=\x1b[0m\x1b[90mnull\x1b[0m m\n");
}

TEST_F(ConsoleWriterTest, NoColorEnvironmentSwitchesColourOff) {
  ::setenv("NO_COLOR", "1", 1);
  // The logger is made and used while NO_COLOR is set, so the test does not depend on which of the
  // two steps reads the variable.
  Logger noColor = Make(ConsoleOptions{true, false, true});
  noColor.Info().Msg("a");
  ::unsetenv("NO_COLOR");
  ::setenv("TERM", "dumb", 1);
  // NO_COLOR is gone by now, so TERM=dumb has to switch colour off by itself although the options
  // ask for it.
  Logger dumb = Make(ConsoleOptions{true, false, true});
  dumb.Info().Msg("b");
  EXPECT_EQ(Text(), "T INF > a\nT INF > b\n");
}

TEST_F(ConsoleWriterTest, CallerShowsThreadNumberAndFileLineBeforeTheArrow) {
  Logger logger = Make(kPlain, Level::kInfo, 1);
  // The logging call must stay on the line directly below this one, or the expected line number is
  // wrong.
  const int line = __LINE__ + 1;
  logger.Info().Str("k", "v").Msg("m");
  // The thread number is the one the kernel gives, not a std::thread::id. The file path is
  // shortened to its last directory and the file name.
  std::string tid = std::to_string(::syscall(SYS_gettid));
  EXPECT_EQ(Text(), "T INF " + tid + " log/console_writer_test.cpp:" + std::to_string(line) + " > k=v m\n");
}

TEST_F(ConsoleWriterTest, ColourLineWithCallerKeepsTheCallerPlain) {
  Logger logger = Make(ConsoleOptions{true, false, true}, Level::kInfo, 1);
  const int line = __LINE__ + 1;
  logger.Info().Msg("m");
  std::string tid = std::to_string(::syscall(SYS_gettid));
  EXPECT_EQ(Text(), "\x1b[90mT\x1b[0m \x1b[32mINF\x1b[0m " + tid + " log/console_writer_test.cpp:" +
                        std::to_string(line) + " \x1b[36m>\x1b[0m m\n");
}

}  // namespace
}  // namespace platform::log
