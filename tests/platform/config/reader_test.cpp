/*
 * Pins how configuration is found, layered and decoded. A Reader searches its directories for a
 * file or takes an explicit path, then combines flags, environment, file and defaults into a
 * Settings snapshot. A Decoder copies single keys from that snapshot into typed fields. The tests
 * change files, variables and flags between reads of one Reader, because each Read must look at
 * them afresh. Directories and environment come from the fixture, so the machine's own setup plays
 * no part.
 */
#include "platform/config/reader.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/config/decoder.h"
#include "support/temp_dir.h"

namespace platform::config {
namespace {

namespace fs = std::filesystem;

// A reader over a private directory tree: <root>/cwd plays ".", <root>/etc the system
// directory and <root>/home the home directory; the environment is a map.
class ConfigReaderTest : public ::testing::Test {
 protected:
  // Builds options for the current dir_. The paths are fixed as strings here, so a test that
  // replaces dir_ must do so before calling this. HOME is set on each call, so a test that wants
  // it gone must erase it afterwards.
  ReaderOptions Options() {
    env_["HOME"] = (dir_->path() / "home").string();
    return ReaderOptions{
        .envPrefix = "APP",
        .searchDirs = {Cwd().string(), (Cwd() / "config").string(), (dir_->path() / "etc/").string(),
                       "$HOME/.app"},
        .env = [this](const std::string& name) -> std::optional<std::string> {
          // Looks in the fixture's map at call time, so variables changed after the Reader was
          // built are still seen. The lambda keeps a pointer to the fixture, which must outlive
          // the Reader.
          auto it = env_.find(name);
          if (it == env_.end()) return std::nullopt;
          return it->second;
        },
    };
  }
  fs::path Cwd() const { return dir_->path() / "cwd"; }
  fs::path Write(std::string_view relative, std::string_view content) {
    return dir_->WriteFile(relative, content);
  }
  // Reads and reports a failure without ending the test: ASSERT cannot be used in a function that
  // returns a value. After a failure the caller gets settings with no layers, so its later checks
  // fail in the ordinary way. An empty path means search.
  Settings MustRead(const Reader& reader, std::string_view path = {}) {
    Result<Settings> s = reader.Read(path);
    EXPECT_TRUE(s.ok()) << s.error().Text();
    return s.ok() ? std::move(s).value() : Settings(Settings::Layers{});
  }

  // Held by pointer so that a test can swap in a fresh, empty tree.
  std::unique_ptr<test_support::TempDir> dir_ = std::make_unique<test_support::TempDir>();
  std::map<std::string, std::string> env_;
};

TEST_F(ConfigReaderTest, NoFileAnywhereGivesTheDefaults) {
  fs::create_directories(Cwd() / "config");  // a directory named like the file is not the file
  Reader reader(Options());
  reader.SetDefault("server.api.port", Value::Int(8082));
  Settings s = MustRead(reader);
  // An empty path is how callers tell that no file was used; this is not an error.
  EXPECT_EQ(s.FilePath(), "");
  EXPECT_EQ(s.Get("server.api.port"), Value::Int(8082));
  EXPECT_EQ(s.Get("server.api.host"), std::nullopt);
}

TEST_F(ConfigReaderTest, SearchTakesTheFirstDirectoryThenExtensionsInOrder) {
  struct Case {
    std::vector<std::string> files;  // written in this order
    std::string want;                // relative to the root
  };
  // The directory decides first: cwd/config.json beats files in later directories whatever their
  // extension. Within a directory the order is .yaml, .yml, .json and then no extension, and .toml
  // is not looked for. In the first two rows cwd/config is itself a directory, so it must not be
  // taken for the file without an extension.
  const Case cases[] = {
      {{"home/.app/config.yaml", "etc/config.yml", "cwd/config/config", "cwd/config.json"}, "cwd/config.json"},
      {{"home/.app/config.yaml", "etc/config.yml", "cwd/config/config"}, "cwd/config/config"},
      {{"home/.app/config.yaml", "etc/config.yml"}, "etc/config.yml"},
      {{"home/.app/config.yaml"}, "home/.app/config.yaml"},
      {{"cwd/config.yaml", "cwd/config.yml", "cwd/config.json"}, "cwd/config.yaml"},
      {{"cwd/config.yml", "cwd/config.json"}, "cwd/config.yml"},
      {{"cwd/config", "cwd/config.json"}, "cwd/config.json"},
      {{"cwd/config.toml", "etc/config"}, "etc/config"},
  };
  for (const Case& c : cases) {
    // A fresh tree for each row, so that files from earlier rows cannot be found. It must come
    // before Options(), which takes its paths from dir_.
    dir_ = std::make_unique<test_support::TempDir>();
    // Each file holds its own relative path, so the value read shows which file was really opened.
    for (const std::string& f : c.files) Write(f, "marker: " + f + "\n");
    Reader reader(Options());
    Settings s = MustRead(reader);
    EXPECT_EQ(s.FilePath(), (dir_->path() / c.want).string());
    EXPECT_EQ(s.Get("marker"), Value::Text(c.want)) << "every extension is read as YAML";
  }
}

TEST_F(ConfigReaderTest, HomeDirectoryIsSkippedWithoutHome) {
  Write("home/.app/config.yaml", "a: 1\n");
  ReaderOptions options = Options();
  // Must follow Options(), which sets HOME. Without it the $HOME entry is dropped, and the file
  // that would match there is not found.
  env_.erase("HOME");
  Reader reader(std::move(options));
  EXPECT_EQ(MustRead(reader).FilePath(), "");
}

// An explicit path turns the search off, so the file in cwd is not merged in. The extension does
// not matter either: .conf is read as YAML.
TEST_F(ConfigReaderTest, ExplicitPathReadsExactlyThatFile) {
  Write("cwd/config.yaml", "a: searched\n");
  fs::path other = Write("elsewhere/settings.conf", "a: explicit\n");
  Reader reader(Options());
  Settings s = MustRead(reader, other.string());
  EXPECT_EQ(s.FilePath(), other.string());
  EXPECT_EQ(s.Get("a"), Value::Text("explicit"));
}

// Unlike an unsuccessful search, an explicit path that cannot be read is an error. The prefixes
// tell apart failures to open, to read and to parse; a repeated key and a top level that is not a
// map count as parse failures.
TEST_F(ConfigReaderTest, ReadFailuresAreErrors) {
  Reader reader(Options());
  struct Case {
    std::string path;
    std::string content;  // written unless empty
    std::string wantPrefix;
  };
  const std::string missing = (dir_->path() / "missing.yaml").string();
  const Case cases[] = {
      {missing, "", "open " + missing + ": No such file or directory"},
      {(dir_->path() / "adir").string(), "", "read " + (dir_->path() / "adir").string() + ": is a directory"},
      {(dir_->path() / "bad.yaml").string(), "server: [1\n", "while parsing config: yaml-cpp: error at line"},
      {(dir_->path() / "dup.yaml").string(), "a: 1\nb: 2\na: 3\n",
       "while parsing config: line 3: mapping key \"a\" already defined"},
      {(dir_->path() / "list.yaml").string(), "- a\n- b\n", "while parsing config: line 1: the top level"},
  };
  fs::create_directories(dir_->path() / "adir");
  for (const Case& c : cases) {
    // Rows without content write nothing: one file must stay missing, and the other path is the
    // directory made above. Write takes a path relative to the root, hence the bare file name.
    if (!c.content.empty()) Write(fs::path(c.path).filename().string(), c.content);
    Result<Settings> s = reader.Read(c.path);
    ASSERT_FALSE(s.ok()) << c.path;
    EXPECT_TRUE(s.error().Text().starts_with(c.wantPrefix)) << s.error().Text();
  }
}

// A broken file that the search finds stops the read; falling back to the defaults would hide the
// mistake.
TEST_F(ConfigReaderTest, SyntaxErrorInSearchedFileIsAnError) {
  Write("cwd/config.yaml", "a: [\n");
  Reader reader(Options());
  Result<Settings> s = reader.Read();
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().Text().starts_with("while parsing config: ")) << s.error().Text();
}

// A file with nothing but comments has no top-level map, yet it is accepted and the defaults show
// through.
TEST_F(ConfigReaderTest, EmptyFileIsNoSettings) {
  Write("cwd/config.yaml", "# nothing yet\n");
  Reader reader(Options());
  reader.SetDefault("a", Value::Int(1));
  Settings s = MustRead(reader);
  EXPECT_EQ(s.Get("a"), Value::Int(1));
}

// Adds one source at a time to the same Reader, from weakest to strongest, and reads again after
// each step. The type shows the origin too: the file gives a number, while the environment and the
// flag give text.
TEST_F(ConfigReaderTest, PrecedenceIsGivenFlagThenEnvironmentThenFileThenDefault) {
  Write("cwd/config.yaml", "port: 1\n");
  Reader reader(Options());
  reader.SetDefault("port", Value::Int(0));
  auto flag = std::make_shared<Flag>("port");
  // Binding alone changes nothing; a flag counts once it has been set. Flag and Reader share the
  // object, so the later Set is seen without binding again.
  reader.BindFlag("port", flag);

  EXPECT_EQ(MustRead(reader).Get("port"), Value::Int(1)) << "file over default; flag not given";
  env_["APP_PORT"] = "";
  EXPECT_EQ(MustRead(reader).Get("port"), Value::Int(1)) << "an empty variable counts as unset";
  env_["APP_PORT"] = "2";
  EXPECT_EQ(MustRead(reader).Get("port"), Value::Text("2"));
  flag->Set("3");
  EXPECT_EQ(MustRead(reader).Get("port"), Value::Text("3"));

  // The new flag has not been set, so the value 3 is gone and the environment shows through again.
  reader.BindFlag("port", std::make_shared<Flag>("port"));
  EXPECT_EQ(MustRead(reader).Get("port"), Value::Text("2")) << "a new binding replaces the old one";
}

// A variable is looked up for keys that have a default or stand in the file; others are ignored,
// so a stray variable cannot add a key. The name is the prefix, an underscore and the upper-cased
// key with its dots kept.
TEST_F(ConfigReaderTest, EnvironmentOnlyOverridesKnownKeys) {
  Reader reader(Options());
  reader.SetDefault("server.api.port", Value::Int(8082));
  env_["APP_SERVER.API.PORT"] = "9000";
  env_["APP_INTEGRATION.ENABLED"] = "true";
  env_["APP_INTEGRATION.TYPE"] = "brisca_v1";
  env_["APP_INTEGRATION.MODE"] = "cloud";
  env_["APP_INTEGRATION.CUSTOM"] = "not a map";

  Settings none = MustRead(reader);
  EXPECT_EQ(none.Get("server.api.port"), Value::Text("9000")) << "key with a default";
  EXPECT_EQ(none.Get("integration.enabled"), std::nullopt) << "no default, not in the file";

  // The same Reader now finds a file. Naming a key there is enough to open it to the environment,
  // even with no value, as for mode. The key enabled is still in neither place, so its variable
  // stays ignored.
  Write("cwd/config.yaml", "integration:\n  type: none\n  mode:\n  custom:\n    db_host: h\n");
  Settings inFile = MustRead(reader);
  EXPECT_EQ(inFile.Get("integration.enabled"), std::nullopt);
  EXPECT_EQ(inFile.Get("integration.type"), Value::Text("brisca_v1")) << "present in the file";
  EXPECT_EQ(inFile.Get("integration.mode"), Value::Text("cloud")) << "present with an empty value";
  EXPECT_EQ(inFile.Get("integration.custom"), Value::MakeMap({{"db_host", Value::Text("h")}}))
      << "a map key is not overridden as a whole";
}

TEST_F(ConfigReaderTest, KeysMatchWithoutRegardToCase) {
  Write("cwd/config.yaml",
        "Server:\n  API:\n    Port: 9001\nIntegration:\n  Custom:\n    DB_Host: Db.Example\n"
        "    Log_Push_Headers:\n      X-Api-Key: k\n    Items:\n      - Name: a\n");
  Reader reader(Options());
  // The default's key is also in mixed case: it must land on the same key as the file's entry,
  // which then overrides it.
  reader.SetDefault("SERVER.api.PORT", Value::Int(8082));
  Settings s = MustRead(reader);
  EXPECT_EQ(s.Get("server.api.port"), Value::Int(9001, "9001"));
  EXPECT_EQ(s.Get("SeRvEr.ApI.pOrT"), Value::Int(9001, "9001"));

  Value want = Value::MakeMap({
      {"db_host", Value::Text("Db.Example")},
      {"log_push_headers", Value::MakeMap({{"x-api-key", Value::Text("k")}})},
      {"items", Value::MakeList({Value::MakeMap({{"name", Value::Text("a")}})})},
  });
  EXPECT_EQ(s.Get("integration.custom"), want) << "keys lower-cased at every depth, values kept";

  // The single key inside the map can be overridden, although the map as a whole cannot. The new
  // value then shows up when the map is fetched.
  env_["APP_INTEGRATION.CUSTOM.DB_HOST"] = "override";
  EXPECT_EQ(MustRead(reader).Get("integration.custom")->entries().at("db_host"), Value::Text("override"));
}

// A null or empty entry must not hide a default, so port reads 8082. An empty map, and a map whose
// entries are all null, count as absent altogether.
TEST_F(ConfigReaderTest, NullAndEmptyEntriesFallBackToDefaults) {
  Write("cwd/config.yaml", "server:\n  api:\n    port: ~\ncustom: {}\nnested:\n  a: ~\n");
  Reader reader(Options());
  reader.SetDefault("server.api.port", Value::Int(8082));
  Settings s = MustRead(reader);
  EXPECT_EQ(s.Get("server.api.port"), Value::Int(8082));
  EXPECT_EQ(s.Get("custom"), std::nullopt);
  EXPECT_EQ(s.Get("nested"), std::nullopt);
}

// Settings is a snapshot: the first one still gives 1 after the file has changed, and a new Read
// is needed to see 2.
TEST_F(ConfigReaderTest, EveryReadSeesTheFileAsItIsNow) {
  Write("cwd/config.yaml", "a: 1\n");
  Reader reader(Options());
  Settings before = MustRead(reader);
  Write("cwd/config.yaml", "a: 2\n");
  EXPECT_EQ(before.Get("a"), Value::Int(1));
  EXPECT_EQ(MustRead(reader).Get("a"), Value::Int(2));
}

// Follows one Decoder through a success, an absent key and a failure. The failed field keeps its
// earlier value, and the error puts the full key before the reason, so the faulty entry can be
// found in the file.
TEST_F(ConfigReaderTest, DecoderNamesTheKeyThatFailed) {
  Write("cwd/config.yaml", "server:\n  port: abc\n  host: h\n");
  Reader reader(Options());
  Settings s = MustRead(reader);
  Decoder d(s);
  std::string host = "unset";
  int64_t port = 7;
  int64_t absent = 5;
  d.Field("server.host", host);
  d.Field("server.absent", absent);
  d.Field("server.port", port);
  EXPECT_EQ(host, "h");
  EXPECT_EQ(absent, 5) << "a key nothing sets leaves the field alone";
  EXPECT_EQ(port, 7);
  EXPECT_EQ(d.error().Text(), "server.port: cannot convert \"abc\" to an integer: parsing \"abc\": invalid syntax");

  // Here server is a list, so no key below it can exist. That is reported as an error on server
  // itself, not treated as absent, because the user's entry would otherwise be silently ignored.
  Write("cwd/config.yaml", "server: [1, 2]\nother: ~\n");
  Settings blocked = MustRead(reader);
  Decoder d2(blocked);
  d2.Field("other.key", host);
  // Checked before the next Field call, since the error belongs to the whole Decoder and not to
  // one field.
  EXPECT_FALSE(d2.error()) << "a null section is just absent";
  d2.Field("server.api.port", port);
  EXPECT_EQ(d2.error().Text(), "server: expected a map holding server.api.port");
}

}  // namespace
}  // namespace platform::config
