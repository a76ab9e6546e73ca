/*
 * Checks a log output that writes to a file with a time stamp in its name and keeps a symlink to
 * the current file at the configured path. Each fixture test gets its own temporary directory and
 * a manual clock, so days pass through Advance and not by waiting. The tests write lines and then
 * look at names, contents, modes and the link on disk. The rule behind the rotation tests is that
 * size is checked after a line is written, and an oversized file is left only if the stamp has
 * changed too.
 */
#include "platform/log/rotating_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "support/temp_dir.h"
#include "support/files.h"

namespace platform::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int64_t k20250301_101500 = 1740824100;  // 2025-03-01T10:15:00Z

using test_support::ReadFile;

// Returns the permission bits together with setuid, setgid and sticky, leaving out the file type.
// If stat fails, the expectation is recorded and the zeroed struct gives 0.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A set, because directory iteration has no defined order. The symlink is listed as an entry like
// the files.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& de : fs::directory_iterator(dir)) out.insert(de.path().filename().string());
  return out;
}

// Fixes the process umask for the duration of a test, so that modes can be compared.
class RotatingFileTest : public testing::Test {
 protected:
  // A mask of 022 leaves 0644 and 0755 as they are, whereas an inherited 077 would turn 0644 into
  // 0600. The mask belongs to the whole process, so TearDown has to put the old one back.
  void SetUp() override { oldMask_ = ::umask(022); }
  void TearDown() override { ::umask(oldMask_); }

  RotatingFileOptions Options(const std::string& name = "orvex-server.log") {
    RotatingFileOptions o;
    o.path = dir_.Join(name);
    // The output shares this clock with the fixture, so a later Advance or Set also reaches an
    // output that is already built.
    o.clock = clock_;
    return o;
  }

  test_support::TempDir dir_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(Time::FromUnix(k20250301_101500));

 private:
  mode_t oldMask_ = 0;
};

TEST(RotatingFileNames, StampGoesBeforeTheExtension) {
  // The stamp goes before the last dot of the file name, so "a.b.log" keeps "a.b" in front of it.
  // A name without a dot gets the stamp at its end, and the dot in the directory "logs.d" does not
  // count as an extension.
  const struct {
    const char* path;
    const char* want;
  } cases[] = {{"./orvex-server.log", "./orvex-server.2025-03-01.log"},
               {"/var/log/a.b.log", "/var/log/a.b.2025-03-01.log"},
               {"logs/app", "logs/app.2025-03-01"},
               {"logs.d/app", "logs.d/app.2025-03-01"}};
  for (const auto& c : cases) {
    RotatingFileOptions o;
    o.path = c.path;
    EXPECT_EQ(RotatingFileOutput(o).FileNameFor("2025-03-01"), c.want);
  }
}

TEST_F(RotatingFileTest, FirstLineCreatesTheStampedFileAndTheLink) {
  RotatingFileOutput out(Options());
  // Construction opens nothing; the file and the link appear with the first line.
  EXPECT_EQ(out.CurrentFile(), "");
  EXPECT_FALSE(fs::exists(dir_.Join("orvex-server.2025-03-01.log")));

  out.WriteLine("one\n");
  out.WriteLine("two\n");
  EXPECT_EQ(out.CurrentFile(), dir_.Join("orvex-server.2025-03-01.log"));
  EXPECT_EQ(ReadFile(dir_.Join("orvex-server.2025-03-01.log")), "one\ntwo\n");
  ASSERT_TRUE(fs::is_symlink(dir_.Join("orvex-server.log")));
  // The link holds a bare file name and not a full path, so it still resolves if the whole
  // directory is moved.
  EXPECT_EQ(fs::read_symlink(dir_.Join("orvex-server.log")), "orvex-server.2025-03-01.log");
  EXPECT_EQ(ReadFile(dir_.Join("orvex-server.log")), "one\ntwo\n");
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"orvex-server.log", "orvex-server.2025-03-01.log"}));
}

TEST_F(RotatingFileTest, StampUsesUTCUnlessLocalTimeIsAsked) {
  // The old value is copied before setenv, which may invalidate the pointer from getenv.
  // Afterwards oldTZ only tells whether the variable was set at all.
  const char* oldTZ = std::getenv("TZ");
  std::string saved = oldTZ ? oldTZ : "";
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  // POSIX zone strings count hours west of UTC, so "JST-9" lies nine hours ahead. Adding 13:15 to
  // 10:15 gives 23:30 UTC, an instant at which the two zones disagree on the date.
  clock_->Set(Time::FromUnix(k20250301_101500 + 13 * 3600 + 15 * 60));  // 23:30 UTC, 08:30 next day in Tokyo

  RotatingFileOutput utc(Options("utc.log"));
  utc.WriteLine("x\n");
  RotatingFileOptions localOpts = Options("local.log");
  localOpts.localTime = true;
  RotatingFileOutput local(localOpts);
  local.WriteLine("x\n");

  // TZ applies to the whole process, so it is put back here; an unset variable is removed again,
  // not left as an empty string.
  if (oldTZ) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  EXPECT_EQ(utc.CurrentFile(), dir_.Join("utc.2025-03-01.log"));
  EXPECT_EQ(local.CurrentFile(), dir_.Join("local.2025-03-02.log"));
}

TEST_F(RotatingFileTest, StampLayoutIsConfigurable) {
  RotatingFileOptions o = Options();
  // With the clock at 10:15 UTC this gives 20250301-10. The hour is part of the stamp, so the name
  // can change within a day.
  o.stampLayout = "%Y%m%d-%H";
  RotatingFileOutput out(o);
  out.WriteLine("x\n");
  EXPECT_EQ(out.CurrentFile(), dir_.Join("orvex-server.20250301-10.log"));
}

TEST_F(RotatingFileTest, NewFilesGetTheConfiguredMode) {
  RotatingFileOptions o = Options("a.log");
  o.fileMode = 0600;
  RotatingFileOutput a(o);
  a.WriteLine("x\n");
  EXPECT_EQ(Mode(a.CurrentFile()), 0600u);

  RotatingFileOptions z = Options("b.log");
  z.fileMode = 0;  // 0 means 0644
  RotatingFileOutput b(z);
  b.WriteLine("x\n");
  EXPECT_EQ(Mode(b.CurrentFile()), 0644u);
}

TEST_F(RotatingFileTest, EnsureFolderCreatesMissingDirectoriesWith0755) {
  RotatingFileOptions o = Options("a/b/c/app.log");
  o.ensureFolder = true;
  RotatingFileOutput out(o);
  out.WriteLine("x\n");
  EXPECT_EQ(ReadFile(dir_.Join("a/b/c/app.2025-03-01.log")), "x\n");
  // The first and the deepest of the new directories are both checked, since one call has to
  // create several levels.
  EXPECT_EQ(Mode(dir_.Join("a")), 0755u);
  EXPECT_EQ(Mode(dir_.Join("a/b/c")), 0755u);
}

TEST_F(RotatingFileTest, EnsureFolderLeavesExistingDirectoriesAlone) {
  fs::create_directory(dir_.Join("private"));
  // 0700 differs from the 0755 given to new directories, so a mode change on an existing one would
  // show.
  fs::permissions(dir_.Join("private"), fs::perms(0700));
  RotatingFileOptions o = Options("private/app.log");
  o.ensureFolder = true;
  RotatingFileOutput out(o);
  out.WriteLine("x\n");
  EXPECT_TRUE(fs::exists(dir_.Join("private/app.2025-03-01.log")));
  EXPECT_EQ(Mode(dir_.Join("private")), 0700u);
}

TEST_F(RotatingFileTest, MissingFolderWithoutEnsureFolderDropsLines) {
  RotatingFileOutput out(Options("missing/app.log"));
  // A failed open neither throws nor keeps the line for later: x and y are lost, and the file made
  // further down holds only z.
  out.WriteLine("x\n");
  out.WriteLine("y\n");
  EXPECT_EQ(out.CurrentFile(), "");
  EXPECT_FALSE(fs::exists(dir_.Join("missing")));

  fs::create_directory(dir_.Join("missing"));  // a later line succeeds once it can
  out.WriteLine("z\n");
  EXPECT_EQ(ReadFile(dir_.Join("missing/app.2025-03-01.log")), "z\n");
}

TEST_F(RotatingFileTest, ExistingRegularFileAtThePathIsNotReplaced) {
  // The temporary stream closes at the end of the statement, so the old text is on disk before the
  // output starts.
  std::ofstream(dir_.Join("orvex-server.log")) << "old log\n";
  RotatingFileOutput out(Options());
  out.WriteLine("new\n");
  // With a regular file in the link's place no link is made, and logging still goes to the stamped
  // file.
  EXPECT_FALSE(fs::is_symlink(dir_.Join("orvex-server.log")));
  EXPECT_EQ(ReadFile(dir_.Join("orvex-server.log")), "old log\n");
  EXPECT_EQ(ReadFile(dir_.Join("orvex-server.2025-03-01.log")), "new\n");
}

TEST_F(RotatingFileTest, RotatesWhenTheStampChangesAfterTheSizeIsExceeded) {
  RotatingFileOptions o = Options();
  o.maxSizeBytes = 10;
  RotatingFileOutput out(o);
  const std::string day1 = dir_.Join("orvex-server.2025-03-01.log");
  const std::string day2 = dir_.Join("orvex-server.2025-03-02.log");

  out.WriteLine("aaaaaa\n");  // 7 bytes
  out.WriteLine("bbbbbb\n");  // 14 > 10, but the stamp is unchanged: same file
  clock_->Advance(24h);
  out.WriteLine("cccccc\n");  // over the size with a new stamp: this line still lands in day 1
  // The third line brought the file to 21 bytes, over 10, and the stamp had changed, so the output
  // switched right after writing it. The next line is the first one in day 2.
  EXPECT_EQ(out.CurrentFile(), day2);
  out.WriteLine("dddddd\n");

  EXPECT_EQ(ReadFile(day1), "aaaaaa\nbbbbbb\ncccccc\n");
  EXPECT_EQ(ReadFile(day2), "dddddd\n");
  EXPECT_EQ(fs::read_symlink(dir_.Join("orvex-server.log")), "orvex-server.2025-03-02.log");
}

TEST_F(RotatingFileTest, NoRotationBelowTheSize) {
  RotatingFileOptions o = Options();
  o.maxSizeBytes = 1000;
  RotatingFileOutput out(o);
  out.WriteLine("a\n");
  clock_->Advance(24h);
  // The file now holds 4 bytes of the 1000 allowed, so the new date alone does not start another
  // file.
  out.WriteLine("b\n");
  EXPECT_EQ(out.CurrentFile(), dir_.Join("orvex-server.2025-03-01.log"));
}

TEST_F(RotatingFileTest, ReopenedFileCountsItsExistingSize) {
  // The file starts with 21 bytes. Adding "a\n" makes 23, over the limit but with the same stamp;
  // "b\n" makes 25 with a new stamp, which rotates. If counting began at zero, the two lines would
  // total 4 bytes and no rotation would follow.
  std::ofstream(dir_.Join("orvex-server.2025-03-01.log")) << std::string(20, 'x') << "\n";
  RotatingFileOptions o = Options();
  o.maxSizeBytes = 10;
  RotatingFileOutput out(o);
  clock_->Advance(1h);
  out.WriteLine("a\n");
  clock_->Advance(24h);
  out.WriteLine("b\n");
  EXPECT_EQ(out.CurrentFile(), dir_.Join("orvex-server.2025-03-02.log"));
  EXPECT_EQ(ReadFile(dir_.Join("orvex-server.2025-03-01.log")), std::string(20, 'x') + "\na\nb\n");
}

// Old files of the pattern, oldest first, with distinct modification times.
void MakeOldFiles(const test_support::TempDir& dir, int count) {
  // Each file is one day newer than the one before it, so order by name and order by modification
  // time agree. The names have room for one digit after the zero, which limits count to 9.
  auto base = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  for (int i = 0; i < count; ++i) {
    std::string name = dir.Join("orvex-server.2025-02-0" + std::to_string(i + 1) + ".log");
    std::ofstream(name) << "old " << i << "\n";
    // Set after the stream has closed, because writing the contents would otherwise update the
    // time again.
    fs::last_write_time(name, base + std::chrono::hours(24 * i));
  }
}

TEST_F(RotatingFileTest, RotationDeletesTheOldestFilesBeyondMaxBackups) {
  MakeOldFiles(dir_, 5);
  // These two must survive the trim: one has another base name, the other another extension.
  std::ofstream(dir_.Join("other.2025-01-01.log")) << "unrelated\n";
  std::ofstream(dir_.Join("orvex-server.2025-01-01.txt")) << "other extension\n";
  RotatingFileOptions o = Options();
  o.maxSizeBytes = 5;
  o.maxBackups = 2;
  RotatingFileOutput out(o);

  out.WriteLine("first\n");  // over the size, same stamp
  clock_->Advance(24h);
  // The file holds 6 + 7 = 13 bytes, over 5, and the stamp is new. Besides the current file, the
  // two newest remain: 2025-03-01 and 2025-02-05. All older ones of the pattern are deleted.
  out.WriteLine("second\n");  // rotates to 2025-03-02
  EXPECT_EQ(Names(dir_.path()),
            (std::set<std::string>{"orvex-server.log", "orvex-server.2025-03-02.log", "orvex-server.2025-03-01.log",
                                   "orvex-server.2025-02-05.log", "other.2025-01-01.log",
                                   "orvex-server.2025-01-01.txt"}));
}

TEST_F(RotatingFileTest, OldFilesAreTrimmedEvenWhileTheStampStaysTheSame) {
  MakeOldFiles(dir_, 4);
  RotatingFileOptions o = Options();
  o.maxSizeBytes = 5;
  o.maxBackups = 1;
  RotatingFileOutput out(o);
  out.WriteLine("small\n");  // 6 > 5: the same file again, then the trim
  // The current file does not count as a backup, so with maxBackups at 1 it stays together with
  // the newest old file.
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"orvex-server.log", "orvex-server.2025-03-01.log",
                                                       "orvex-server.2025-02-04.log"}));
}

TEST_F(RotatingFileTest, NonPositiveMaxBackupsKeepsEverything) {
  MakeOldFiles(dir_, 3);
  RotatingFileOptions o = Options();
  o.maxSizeBytes = 1;
  o.maxBackups = 0;
  RotatingFileOutput out(o);
  out.WriteLine("x\n");
  clock_->Advance(24h);
  out.WriteLine("y\n");
  // Three old files, two stamped files and the link. The line "y" still went to day 1, so the day
  // 2 file is counted although no line was written to it.
  EXPECT_EQ(Names(dir_.path()).size(), 3u + 2u + 1u);
}

}  // namespace
}  // namespace platform::log
