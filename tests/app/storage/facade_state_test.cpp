// The device server facade's durable state over a real database file: what the command
// queue, the stamp manager and the registration book write through their journals comes
// back when the file is closed and opened again; a refused write leaves memory as it was
// and returns the error; command IDs are never handed out twice across a reopen.
#include "app/storage/facade_state.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/storage/database.h"
#include "app/storage/schema.h"
#include "model/json.h"
#include "orvex/command_provider.h"
#include "orvex/server.h"
#include "orvex/stamp_manager.h"
#include "platform/log/capture_writer.h"
#include "platform/sqlite/group_commit.h"
#include "server/registration_guard.h"
#include "support/temp_dir.h"

namespace app::storage {
namespace {

using namespace std::chrono_literals;
using platform::Time;
namespace sql = platform::sqlite;

// The same span goes to the journals and to the provider's limits, so a status expires at one age
// in the file and in memory.
constexpr platform::Duration kRetention = 1h;
// A fraction of a second and a one-hour offset are in the start time, so a store that kept whole
// seconds or UTC only would fail the comparisons after a reopen. In milliseconds it is
// 1740824100250, the base of the expected command IDs.
const Time kStart = Time::FromUnix(1740824100, 250'000'000, 3600);

// The timestamp stays zero, and the tests expect such a command to come out of the queue with the
// clock's time at which it was queued.
model::Command Cmd(std::string id, std::string type = "REBOOT", model::TextMap args = {}) {
  return model::Command{std::move(id), std::move(type), std::move(args), Time{}};
}

model::CommandResponse Reply(std::string id, int64_t ret, model::TextMap params = {}) {
  model::CommandResponse r;
  r.ID = std::move(id);
  r.Return = ret;
  r.Params = std::move(params);
  return r;
}

// A status as the REST API writes it (nothing when unknown), so that a comparison covers
// every field, time offsets included.
std::string JSON(const std::optional<model::CommandStatus>& status) {
  // This word is not valid JSON, so a missing status cannot be mistaken for a written one.
  if (!status) return "unknown";
  std::string out;
  model::JSONWriter w(out);
  model::WriteJSON(w, *status);
  return out;
}

// Keeps one database file for the whole test while the committer and journals over it are replaced
// by each reopen. The clock and the key live in the fixture too, so time does not restart and
// sealed values can still be opened. Providers and books are locals of the test body, gone before
// TearDown closes the file; a test that reopens midway must reset them itself.
class FacadeStateTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }
  void TearDown() override { Close(); }

  // Opens the file (making the tables the first time) and the journals over it.
  void Open() {
    platform::Result<std::unique_ptr<sql::Database>> db = sql::Database::Open(path_);
    ASSERT_TRUE(db.ok()) << db.error().Text();
    platform::Result<int64_t> version = (*db)->UserVersion();
    ASSERT_TRUE(version.ok());
    // SQLite gives a new file user version 0. The tables are made just then, and the version set
    // afterwards keeps the next Open of the same file from creating them again.
    if (*version == 0) {
      ASSERT_FALSE(CreateFacadeTables(**db));
      ASSERT_FALSE((*db)->SetUserVersion(2));
    }
    // The connection moves into the committer, so from here on the helpers reach it through
    // RunExclusive.
    committer_ = std::make_unique<sql::GroupCommitter>(std::move(*db), log_.first);
    platform::Result<FacadeJournals> journals = OpenFacadeJournals(*committer_, secrets_, kRetention);
    ASSERT_TRUE(journals.ok()) << journals.error().Text();
    journals_ = std::move(*journals);
  }
  // Everything built over the journals must be gone first.
  void Close() {
    // The journals were opened over the committer, so they are released before it is destroyed.
    journals_ = {};
    committer_.reset();
  }
  // Replaces journals_ as well, so whatever is built afterwards must take its journal from the
  // member again.
  void Reopen() {
    Close();
    Open();
  }

  // Builds a queue from what the command journal holds, so a call after Reopen brings back the
  // stored commands and statuses. The default limit is high enough that tests which do not care
  // about it never drop a command.
  std::unique_ptr<orvex::InMemoryCommandProvider> Provider(size_t maxQueued = 100) {
    return std::make_unique<orvex::InMemoryCommandProvider>(log_.first, clock_,
                                                            orvex::CommandQueueLimits{maxQueued, kRetention},
                                                            journals_.commands);
  }

  // Runs sql on the committer's connection.
  void Exec(const std::string& text) {
    // A failed ASSERT leaves only this helper; the test body that called it goes on.
    platform::Error err = committer_->RunExclusive([&](sql::Database& db) { return db.Exec(text); });
    ASSERT_FALSE(err) << err.Text();
  }
  int64_t Count(const std::string& table) {
    // Starts at a value no row count can have, so a failed query cannot pass for an empty table.
    int64_t n = -1;
    platform::Error err = committer_->RunExclusive([&](sql::Database& db) -> platform::Error {
      platform::Result<sql::Statement> stmt = db.Prepare("SELECT count(*) FROM " + table);
      if (!stmt) return stmt.error();
      platform::Result<bool> row = stmt->Step();
      if (!row) return row.error();
      n = stmt->Int64(0);
      return {};
    });
    EXPECT_FALSE(err) << err.Text();
    return n;
  }
  // Makes every insert into table fail until Allow.
  void Refuse(const std::string& table) {
    // A temporary trigger belongs to the connection and not to the file, so it has to be made on
    // the committer's own connection and would vanish on a reopen. RAISE(ABORT) turns each insert
    // into a statement error, which the journal then sees as a failed write.
    Exec("CREATE TEMP TRIGGER refuse_" + table + " BEFORE INSERT ON main." + table +
         " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  }
  void Allow(const std::string& table) { Exec("DROP TRIGGER refuse_" + table); }

  const platform::Context ctx_ = platform::Context::Background();
  test_support::TempDir dir_;
  // Built from dir_, which therefore has to be declared first.
  const std::string path_ = dir_.Join("state.db");
  std::pair<platform::log::Logger, std::shared_ptr<platform::log::CaptureWriter>> log_ =
      platform::log::NewCaptureLogger();
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(kStart);
  // Every Open and the direct load use this one key; with another, the passwords sealed before a
  // reopen could not be read back.
  const SecretBox secrets_{std::array<uint8_t, SecretBox::kKeyBytes>{7}};
  std::unique_ptr<sql::GroupCommitter> committer_;
  FacadeJournals journals_;
};

TEST_F(FacadeStateTest, PendingCommandsAndStatusesComeBackAfterReopen) {
  auto provider = Provider(3);
  // The arguments hold a two-byte UTF-8 letter and an empty value, both of which must survive
  // storage.
  model::Command user = Cmd("102", "DATA UPDATE USERINFO", {{"PIN", "7"}, {"Name", "Ann \xc3\xa9"}, {"Passwd", ""}});
  // A password waiting in the queue is in the file only sealed, and comes back as it was.
  const model::Command secret = Cmd("105", "DATA UPDATE USERINFO", {{"PIN", "9"}, {"Passwd", "s3cr3t-pw"}});
  // Unlike the other commands, this one carries its own time, with nanoseconds and a negative
  // offset.
  user.Timestamp = Time::FromUnix(1700000000, 123456789, -18000);
  ASSERT_FALSE(provider->QueueCommand(ctx_, "A", Cmd("101")));
  ASSERT_FALSE(provider->QueueCommand(ctx_, "A", user));
  clock_->Advance(1s);
  ASSERT_EQ(provider->GetCommands(ctx_, "A").size(), 2u);
  clock_->Advance(1s);
  // One success and one failure, so both kinds of finished status are compared after the reopen.
  ASSERT_FALSE(provider->HandleResponse(ctx_, "A", {Reply("101", 0, {{"CMD", "REBOOT"}}), Reply("102", -1001)}));
  // Four more for A with room for three: 103 is dropped as failed.
  const std::vector<model::Command> later = {Cmd("103"), Cmd("104", "CLEAR LOG"),
                                             secret, Cmd("106")};
  // The clock moves before each command: 103 is queued 3 s after the start, 104 at 4 s, 105 at 5 s
  // and 106 at 6 s. With room for three, queueing 106 pushes out 103, the oldest.
  for (const model::Command& c : later) {
    clock_->Advance(1s);
    ASSERT_FALSE(provider->QueueCommand(ctx_, "A", c));
  }
  ASSERT_FALSE(provider->QueueCommand(ctx_, "B", Cmd("srv_info_req_1", "INFO")));
  // Covers answered, failed, dropped and still waiting commands, and 999, which was never queued
  // and must stay unknown.
  const std::vector<std::string> ids = {"101", "102", "103", "104", "105", "106", "srv_info_req_1", "999"};
  std::vector<std::string> before;
  for (const std::string& id : ids) before.push_back(JSON(provider->GetCommandStatus(ctx_, id)));
  ASSERT_NE(before[2], "unknown");  // the drop is recorded

  provider.reset();
  Reopen();
  // The write-ahead log is searched as well, since in that mode SQLite puts new pages there before
  // they reach the main file.
  for (const std::string& file : {path_, path_ + "-wal"}) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("s3cr3t-pw"), std::string::npos) << file;
  }
  provider = Provider(3);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(JSON(provider->GetCommandStatus(ctx_, ids[i])), before[i]) << ids[i];

  const std::vector<model::Command> pending = provider->GetCommands(ctx_, "A");
  ASSERT_EQ(pending.size(), 3u);
  // The first of the later commands was dropped, so pending entry i is later entry i + 1, still in
  // queue order.
  for (size_t i = 0; i < pending.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pending[i].ID, later[i + 1].ID);
    EXPECT_EQ(pending[i].Type, later[i + 1].Type);
    EXPECT_EQ(pending[i].Args, later[i + 1].Args);
    // Entry 0 is 104, queued 4 s after the start; the load must keep that time and not stamp the
    // command anew.
    const Time queuedAt = kStart.Add(std::chrono::seconds(4 + i));
    EXPECT_EQ(pending[i].Timestamp.sec, queuedAt.sec);
    EXPECT_EQ(pending[i].Timestamp.nsec, queuedAt.nsec);
    EXPECT_EQ(pending[i].Timestamp.offset, queuedAt.offset);
  }
  ASSERT_EQ(provider->GetCommands(ctx_, "B").size(), 1u);

  // The hand-out after the reopen is stored too: nothing is pending after another reopen.
  provider.reset();
  Reopen();
  provider = Provider(3);
  EXPECT_TRUE(provider->GetCommands(ctx_, "A").empty());
  EXPECT_TRUE(provider->GetCommands(ctx_, "B").empty());
  EXPECT_EQ(Count("facade_pending_commands"), 0);
  // A waiting command has no status; 104 got one when it was handed out, and that too has to be in
  // the file.
  EXPECT_NE(JSON(provider->GetCommandStatus(ctx_, "104")), "unknown");
}

TEST_F(FacadeStateTest, StatusesPastTheirRetentionStayExpiredAndTheirRowsGo) {
  auto provider = Provider();
  ASSERT_FALSE(provider->QueueCommand(ctx_, "A", Cmd("1")));
  ASSERT_EQ(provider->GetCommands(ctx_, "A").size(), 1u);
  clock_->Advance(40min);
  ASSERT_FALSE(provider->QueueCommand(ctx_, "A", Cmd("2")));
  ASSERT_EQ(provider->GetCommands(ctx_, "A").size(), 1u);
  // With a retention of 60 minutes, "1" is now 70 minutes old and "2" is 30.
  clock_->Advance(30min);  // "1" is past the retention, "2" is not

  provider.reset();
  Reopen();
  provider = Provider();
  EXPECT_FALSE(provider->GetCommandStatus(ctx_, "1").has_value());
  EXPECT_TRUE(provider->GetCommandStatus(ctx_, "2").has_value());
  // Loading hides the expired status but deletes nothing, so both rows are still there until the
  // next status is written.
  EXPECT_EQ(Count("facade_command_statuses"), 2);
  ASSERT_FALSE(provider->QueueCommand(ctx_, "A", Cmd("3")));
  ASSERT_EQ(provider->GetCommands(ctx_, "A").size(), 1u);
  EXPECT_EQ(Count("facade_command_statuses"), 2);  // writing "3" deleted the row of "1"
}

TEST_F(FacadeStateTest, CommandIDsAreNeverHandedOutTwiceAcrossAReopen) {
  // Captures the fixture by reference, so each call picks up the journals of the latest reopen.
  auto facade = [&] {
    return orvex::Server::NewServerWithoutEndpoint(
        {orvex::WithLogger(log_.first), orvex::WithClock(clock_), orvex::WithCommandJournal(journals_.commands)});
  };
  auto server = facade();
  std::string last;
  for (int i = 0; i < 3; ++i) {
    last = server->GetNextCommandID();
    // Queueing is what brings the ID to the journal; an ID merely handed out would leave no
    // command to store.
    ASSERT_FALSE(server->GetCommandProvider()->QueueCommand(ctx_, "A", Cmd(last)));
  }
  // The clock stands still, so the IDs count up from its milliseconds: 1740824100251, then 252,
  // then 253 at the end.
  EXPECT_EQ(last, std::to_string(kStart.UnixMilli() + 3));

  server.reset();
  Reopen();
  clock_->Set(kStart.Add(-1min));  // the clock went back: the stored IDs are higher
  server = facade();
  // The clock alone would give a number a minute lower; the stored maximum wins and the next ID
  // ends in 254.
  EXPECT_EQ(server->GetNextCommandID(), std::to_string(kStart.UnixMilli() + 4));
  // An ID queued from elsewhere counts too.
  ASSERT_FALSE(server->GetCommandProvider()->QueueCommand(ctx_, "A", Cmd("99999999999999")));
  server.reset();
  Reopen();
  server = facade();
  // The 14-digit ID is above the clock's 13-digit milliseconds, so counting goes on from it:
  // 99999999999999 + 1.
  EXPECT_EQ(server->GetNextCommandID(), "100000000000000");
}

TEST_F(FacadeStateTest, StampsComeBackAfterReopen) {
  auto stamps = std::make_unique<orvex::StampManager>(journals_.stamps);
  stamps->UpdateStamp("A", "ATTLOG", 100);
  // This short name is stored under the key FINGERTMP, where the value is looked for below.
  stamps->UpdateStamp("A", "FP", 7);
  stamps->UpdateStamp("B", "OPERLOG", 5);
  stamps->UpdateStamp("A", "ATTLOG", 120);
  stamps->UpdateStamp("A", "NOSUCHTABLE", 9);
  // Waits for stamp updates still held by the committer, as UpdateStamp itself gives the test no
  // result to check.
  committer_->Flush();

  stamps.reset();
  Reopen();
  stamps = std::make_unique<orvex::StampManager>(journals_.stamps);
  model::StampMap a = stamps->GetStamps("A")->Snapshot();
  // A snapshot has an entry for each known key, zero where nothing was stored, and none for the
  // unknown table name.
  EXPECT_EQ(a.size(), std::size(model::kStampKeys));
  EXPECT_EQ(a["ATTLOG"], 120);
  EXPECT_EQ(a["FINGERTMP"], 7);
  EXPECT_EQ(a["OPERLOG"], 0);
  EXPECT_EQ(stamps->GetStamps("B")->Get("OPERLOG"), 5);
  EXPECT_EQ(stamps->GetStamps("C")->Get("ATTLOG"), 0);
  // One row each for A's ATTLOG and FINGERTMP and for B's OPERLOG: the second ATTLOG update
  // replaced the first, and the unknown table left no row.
  EXPECT_EQ(Count("facade_stamps"), 3);
}

TEST_F(FacadeStateTest, RegistrationsComeBackAfterReopenOldestFirst) {
  auto book = std::make_unique<server::InMemoryRegistrationBook>(2, journals_.registrations);
  ASSERT_FALSE(book->Record("A", "10.0.0.1"));
  ASSERT_FALSE(book->Record("B", "10.0.0.2"));
  // Recording A again must move it behind B. If it kept its first place, C would push out A
  // instead.
  ASSERT_FALSE(book->Record("A", "10.0.0.3"));  // A is now the latest
  ASSERT_FALSE(book->Record("C", "10.0.0.4"));  // forgets B

  book.reset();
  Reopen();
  book = std::make_unique<server::InMemoryRegistrationBook>(2, journals_.registrations);
  EXPECT_EQ(book->AddressOf("A"), "10.0.0.3");
  EXPECT_FALSE(book->AddressOf("B").has_value());
  EXPECT_EQ(book->AddressOf("C"), "10.0.0.4");
  ASSERT_FALSE(book->Record("D", "10.0.0.5"));  // forgets A, the oldest
  EXPECT_FALSE(book->AddressOf("A").has_value());
  // C and D remain; a registration forgotten in memory loses its row as well.
  EXPECT_EQ(Count("facade_registrations"), 2);
}

// What a write needs in place, the write, and what shows that memory did not change.
struct Parts {
  // These are references to locals of the test, which must outlive the Parts.
  orvex::InMemoryCommandProvider& provider;
  server::InMemoryRegistrationBook& book;
  const platform::Context& ctx;
};
// The steps run in order: before while inserts still work, write while they fail, then unchanged
// twice, under refusal and after it is lifted. The write runs once more at the end and must then
// succeed, so it cannot depend on before being repeated.
struct RefusedCase {
  std::string name;
  std::string table;  // whose inserts fail
  std::function<void(Parts&)> before;
  std::function<platform::Error(Parts&)> write;
  std::function<void(Parts&)> unchanged;
};

TEST_F(FacadeStateTest, ARefusedWriteLeavesMemoryUnchangedAndReturnsTheError) {
  const std::vector<RefusedCase> cases = {
      {"queue", "facade_pending_commands", [](Parts&) {},
       [](Parts& p) { return p.provider.QueueCommand(p.ctx, "Q", Cmd("11")); },
       [](Parts& p) { EXPECT_TRUE(p.provider.GetCommands(p.ctx, "Q").empty()); }},
      {"poll", "facade_command_statuses",
       [](Parts& p) { ASSERT_FALSE(p.provider.QueueCommand(p.ctx, "P", Cmd("21"))); },
       [](Parts& p) {
         // GetCommands returns no error, so an empty list stands for one. The refused status must
         // hold back the command, which stays queued for the second attempt.
         return p.provider.GetCommands(p.ctx, "P").empty() ? platform::Error::New("no commands")
                                                           : platform::Error();
       },
       [](Parts& p) { EXPECT_FALSE(p.provider.GetCommandStatus(p.ctx, "21").has_value()); }},
      {"reply", "facade_command_statuses",
       [](Parts& p) {
         // The command is handed out while inserts still work, so that the refused reply has a
         // status it could have changed.
         ASSERT_FALSE(p.provider.QueueCommand(p.ctx, "R", Cmd("31")));
         ASSERT_EQ(p.provider.GetCommands(p.ctx, "R").size(), 1u);
       },
       [](Parts& p) { return p.provider.HandleResponse(p.ctx, "R", {Reply("31", 0)}); },
       [](Parts& p) { EXPECT_TRUE(p.provider.GetCommandStatus(p.ctx, "31")->Executed.IsZero()); }},
      {"registration", "facade_registrations", [](Parts&) {},
       [](Parts& p) { return p.book.Record("G", "10.0.0.9"); },
       [](Parts& p) { EXPECT_FALSE(p.book.AddressOf("G").has_value()); }},
  };
  auto provider = Provider();
  auto book = std::make_unique<server::InMemoryRegistrationBook>(10, journals_.registrations);
  Parts parts{*provider, *book, ctx_};
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.before(parts);
    Refuse(c.table);
    const platform::Error err = c.write(parts);
    EXPECT_TRUE(err);
    c.unchanged(parts);
    Allow(c.table);
    // Checked again without the trigger, in case the refused change was kept aside and applied
    // later.
    c.unchanged(parts);
  }
  // Once the database takes writes again, the same writes go through and are stored.
  for (const RefusedCase& c : cases) {
    // Before is not run again: the poll and the reply succeed only if the refused attempts left
    // their commands in place.
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.write(parts));
  }
  provider.reset();
  book.reset();
  Reopen();
  provider = Provider();
  book = std::make_unique<server::InMemoryRegistrationBook>(10, journals_.registrations);
  EXPECT_EQ(provider->GetCommands(ctx_, "Q").size(), 1u);
  EXPECT_TRUE(provider->GetCommandStatus(ctx_, "21").has_value());
  EXPECT_TRUE(provider->GetCommands(ctx_, "P").empty());
  EXPECT_EQ(provider->GetCommandStatus(ctx_, "31")->ErrorCode, 0);
  EXPECT_FALSE(provider->GetCommandStatus(ctx_, "31")->Executed.IsZero());
  EXPECT_EQ(book->AddressOf("G"), "10.0.0.9");
}

TEST_F(FacadeStateTest, ARowThatDoesNotDecodeFailsTheLoadNamingTheFile) {
  // Goes straight to the table, past the journal that would have written a proper record.
  Exec("INSERT INTO facade_pending_commands (serial, command) VALUES ('A', x'05414243')");
  // Frees the file for a separate connection. TearDown closes again, which finds nothing left to
  // release.
  Close();
  platform::Result<std::unique_ptr<sql::Database>> db = sql::Database::Open(path_);
  ASSERT_TRUE(db.ok());
  platform::Result<FacadeState> state = LoadFacadeState(**db, secrets_);
  ASSERT_FALSE(state.ok());
  EXPECT_NE(state.error().Text().find(path_), std::string::npos) << state.error().Text();
  EXPECT_NE(state.error().Text().find("corrupt command record"), std::string::npos) << state.error().Text();
}

// A file of the first schema version gets the facade's tables, empty, when it is opened.
TEST(FacadeStateUpgrade, AVersionOneFileGetsEmptyFacadeTables) {
  test_support::TempDir dir;
  const std::string path = dir.Join("v1.db");
  // Opening upgrades the file in place, so the test works on a copy and the fixture stays at
  // version one.
  std::filesystem::copy_file(ORVEX_SOURCE_DIR "/tests/app/storage/fixtures/storage_v1.db", path);
  platform::Result<std::unique_ptr<sql::Database>> db = OpenStorageDatabase(path, sql::Sync::kNormal);
  ASSERT_TRUE(db.ok()) << db.error().Text();
  // The version counts the migrations applied, so this holds when more are added.
  EXPECT_EQ(*(*db)->UserVersion(), static_cast<int64_t>(SchemaMigrations().size()));
  platform::Result<FacadeState> state = LoadFacadeState(**db, SecretBox(std::array<uint8_t, SecretBox::kKeyBytes>{}));
  ASSERT_TRUE(state.ok()) << state.error().Text();
  EXPECT_TRUE(state->stamps.empty());
  EXPECT_TRUE(state->commands.pending.empty());
  EXPECT_TRUE(state->commands.statuses.empty());
  EXPECT_TRUE(state->registrations.empty());
  EXPECT_EQ(state->lastCommandID, 0);
}

}  // namespace
}  // namespace app::storage
