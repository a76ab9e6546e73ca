/*
 * Parses the command line and runs the one action it selects. Execute builds the command tree,
 * binds some options to configuration keys, parses, copies the given values into their bound flags
 * and looks up the action of the last selected command. The flags must be set before the action
 * runs, because actions such as backup load the configuration themselves. Usage errors are
 * returned; a failure inside an action does not show in the result.
 */
#include "app/cmd/root.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/cmd/commands.h"
#include "app/config/load_config.h"

namespace app::cmd {

namespace {

// The help text of the command line: CLI11's layout, with a command's long description
// in its own help (the short one stays in the listing of its parent) and, below the
// options of a sub-command, the flags it inherits from the root as "Global Flags".
// Set up while the command tree is built, then only read.
class HelpFormatter final : public CLI::Formatter {
 public:
  // The text shown at the top of app's own help instead of its short description.
  void SetLong(const CLI::App* app, std::string text) { long_[app] = std::move(text); }

  // Falls back to the short description when no long text was set for app. A blank line follows
  // the text; an empty text adds nothing, not even that line.
  std::string make_description(const CLI::App* app) const override {
    auto it = long_.find(app);
    const std::string& text = it != long_.end() ? it->second : app->get_description();
    return text.empty() ? std::string() : text + "\n\n";
  }

  std::string make_footer(const CLI::App* app) const override {
    std::string out;
    if (const CLI::App* parent = app->get_parent()) {
      // Climbs to the top so that a nested command such as "service install" lists the root's
      // flags rather than those of "service".
      const CLI::App* root = parent;
      while (root->get_parent() != nullptr) root = root->get_parent();
      std::vector<const CLI::Option*> inherited =
          root->get_options([root](const CLI::Option* opt) { return opt != root->get_help_ptr(); });
      if (!inherited.empty()) {
        out = make_group("Global Flags", false, inherited);
        out.erase(0, out.find_first_not_of('\n'));  // the help already ends with a blank line
        out += '\n';
      }
    }
    return out + CLI::Formatter::make_footer(app);
  }

 private:
  std::map<const CLI::App*, std::string> long_;
};

// A flag that overrides a configuration key when given.
struct BoundFlag {
  CLI::Option* option;
  std::shared_ptr<platform::config::Flag> flag;
};

// The chain of commands the parser selected, the root first.
std::vector<CLI::App*> selectedCommands(CLI::App& root) {
  std::vector<CLI::App*> chain{&root};
  for (;;) {
    // Without arguments get_subcommands returns the commands chosen on the line, not those
    // declared. At most one is allowed per level, so the first is the only one: "service install"
    // gives the root, service and install.
    auto subs = chain.back()->get_subcommands();
    if (subs.empty()) return chain;
    chain.push_back(subs.front());
  }
}

std::string commandPath(const std::vector<CLI::App*>& chain) {
  std::string path;
  for (const CLI::App* app : chain) {
    if (!path.empty()) path += ' ';
    // This is the name and not the alias, so "svc install" also reads "rest-server service
    // install".
    path += app->get_name();
  }
  return path;
}

// The parser's complaint in the terms a user thinks in: an unknown flag, or an unknown
// command where the command expects a sub-command.
std::string usageErrorText(const CLI::ParseError& e, CLI::App& root, const std::vector<CLI::App*>& chain) {
  // Only leftover arguments are reworded; a missing required option or a malformed number keeps
  // the parser's own text.
  if (dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr) return e.what();
  const std::vector<std::string> extras = root.remaining(true);
  if (extras.empty()) return e.what();
  const std::string& first = extras.front();
  if (first.size() > 1 && first.front() == '-') return fmt::format("unknown flag: {}", first);
  // The empty filter selects the declared sub-commands. "service foo" therefore gives unknown
  // command "foo" for "rest-server service", while "serve foo" keeps the parser's text because
  // serve has none.
  if (!chain.back()->get_subcommands({}).empty()) {
    return fmt::format("unknown command \"{}\" for \"{}\"", first, commandPath(chain));
  }
  return e.what();
}

// The flags given on the command line, by name in alphabetical order with the last value
// given for each.
std::vector<GivenFlag> givenFlags(const std::vector<CLI::App*>& chain) {
  std::map<std::string, std::string> given;
  for (CLI::App* app : chain) {
    for (const CLI::Option* opt : app->get_options()) {
      // Skips the help flag, options that were not given (a default does not count) and positional
      // arguments, which have no long name.
      if (opt == app->get_help_ptr() || opt->count() == 0 || opt->get_lnames().empty()) continue;
      given[opt->get_lnames().front()] = opt->results().back();
    }
  }
  return {given.begin(), given.end()};
}

}  // namespace

platform::Error Execute(int argc, const char* const* argv, std::optional<platform::log::Logger> logger) {
  CommandState state;
  state.logger = logger ? *logger : platform::log::NewConsoleLogger(platform::log::Level::kInfo, true);

  auto help = std::make_shared<HelpFormatter>();
  CLI::App rootCmd("Orvex REST API Server", "rest-server");
  // Set before the sub-commands are added: CLI11 copies the formatter, like the fallthrough
  // setting below, into a sub-command when it is created.
  rootCmd.formatter(help);
  help->SetLong(&rootCmd,
                "A REST API server for ZKTeco devices using the Push protocol.\n"
                "This server provides both a Orvex protocol server for device communication\n"
                "and a REST API for management and integration with other systems.");
  // Zero is allowed so that a bare call parses and shows the help at the end; one is the limit
  // that selectedCommands relies on.
  rootCmd.require_subcommand(0, 1);
  // Sub-commands hand the flags they do not know to their parents: the root's flags are
  // accepted everywhere on the line.
  rootCmd.fallthrough();

  std::string logLevel = "info";
  rootCmd.add_option("--config", state.cfgFile,
                     "config file (default locations: ./config.yaml, ./config/default.yaml, etc.)");
  // The default appears in the help but overrides nothing, since a bound flag is set only when its
  // option was given.
  CLI::Option* logLevelOpt =
      rootCmd.add_option("--loglevel", logLevel, "log level (debug, info, warn, error)")->capture_default_str();
  std::string storagePath;
  // The last one given wins, so that `make run ARGS="--storage-path ..."` overrides its own.
  CLI::Option* storagePathOpt =
      rootCmd
          .add_option("--storage-path", storagePath, "SQLite database file of the server's data (default: memory only)")
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  CLI::App* serveCmd = rootCmd.add_subcommand("serve", "Start the Orvex REST API server");
  help->SetLong(serveCmd,
                "Start the Orvex REST API server that handles both ZKTeco device\n"
                "communications and provides a REST API for management and integration.");
  // These variables give the parser a type to check and the help a default to show. Their values
  // are not read afterwards; the text of a given option reaches the configuration through
  // bindings. So "--api-port abc" fails to parse, and changing 8082 here alters only the help.
  int64_t apiPort = 8082, orvexPort = 8081, timezone = 0;
  std::string commKey;
  CLI::Option* apiPortOpt = serveCmd->add_option("--api-port", apiPort, "Port for the REST API server")->capture_default_str();
  CLI::Option* orvexPortOpt = serveCmd->add_option("--orvex-port", orvexPort, "Port for the Orvex server")->capture_default_str();
  CLI::Option* timezoneOpt = serveCmd->add_option("--timezone", timezone, "Timezone offset in hours")->capture_default_str();
  CLI::Option* commKeyOpt = serveCmd->add_option("--commkey", commKey, "Communication key for device authentication");

  CLI::App* backupCmd = rootCmd.add_subcommand("backup", "Write a consistent copy of the database to a file");
  help->SetLong(backupCmd,
                "Write a consistent copy of the database (storage.path) to a file, also while\n"
                "the server runs. Example: rest-server backup /var/backups/orvex.db");
  std::string backupFile;
  backupCmd->add_option("file", backupFile, "the copy to write (replaced when it exists)")->required();

  CLI::App* tokenCmd = rootCmd.add_subcommand("token", "Manage the tokens of the REST API.");
  tokenCmd->require_subcommand(0, 1);
  CLI::App* tokenCreateCmd = tokenCmd->add_subcommand("create", "Create an API token and print its configuration entry.");
  help->SetLong(tokenCreateCmd,
                "Create a random API token. It is printed once, followed by the configuration entry\n"
                "holding its SHA-256 hash (the token itself is stored nowhere). Add the entry to\n"
                "server.api.auth.tokens or to the file named by server.api.auth.tokens_file.\n"
                "Example: rest-server token create --name ci --role viewer --tenant acme.example");
  std::string tokenName, tokenRole;
  std::vector<std::string> tokenTenants;
  tokenCreateCmd->add_option("--name", tokenName, "name of the token, shown in the audit log")->required();
  tokenCreateCmd->add_option("--role", tokenRole, "viewer, operator or admin")->required();
  // Without --tenant the vector stays empty, which tokenCreateCommand takes as every tenant.
  tokenCreateCmd->add_option("--tenant", tokenTenants, "a host name the token may reach (repeatable; default: all)");

  CLI::App* runServiceInternalCmd =
      rootCmd.add_subcommand("run-service-internal", "Run the program as a service (internal use by service manager).");
  // Left out of the help but still parsed, as the installed unit starts the program with it. It
  // has no options of its own, so the flags in the unit reach the root by fallthrough.
  runServiceInternalCmd->group("");  // hidden

  CLI::App* serviceCmd = rootCmd.add_subcommand("service", "Manage the application as a system service.");
  serviceCmd->alias("svc");
  serviceCmd->require_subcommand(0, 1);
  help->SetLong(serviceCmd,
                "Install, remove, start, stop, or restart the application as a system service.\n"
                "Administrative privileges are typically required for these operations.");
  CLI::App* serviceInstallCmd = serviceCmd->add_subcommand("install", "Install the application as a system service.");
  help->SetLong(serviceInstallCmd,
                "Installs the application as a system service.\n"
                "Any flags provided to this command (e.g., --config) will be passed to the service when it starts.\n"
                "Example: rest-server service install --config /etc/orvex/myconfig.yaml");
  CLI::App* serviceRemoveCmd = serviceCmd->add_subcommand("remove", "Remove the system service.");
  CLI::App* serviceStartCmd = serviceCmd->add_subcommand("start", "Start the system service.");
  CLI::App* serviceStopCmd = serviceCmd->add_subcommand("stop", "Stop the system service.");
  CLI::App* serviceRestartCmd = serviceCmd->add_subcommand("restart", "Restart the system service.");

  // --config has no entry because it says which file to load and reaches LoadConfig through
  // state.cfgFile.
  const std::vector<BoundFlag> bindings = {
      {logLevelOpt, config::BindFlag("loglevel", "logging.level")},
      {storagePathOpt, config::BindFlag("storage-path", "storage.path")},
      {apiPortOpt, config::BindFlag("api-port", "server.api.port")},
      {orvexPortOpt, config::BindFlag("orvex-port", "server.orvex.port")},
      {timezoneOpt, config::BindFlag("timezone", "server.orvex.timezone")},
      {commKeyOpt, config::BindFlag("commkey", "server.orvex.commkey")},
  };

  try {
    // CallForHelp derives from ParseError, so its handler has to come first, or --help would be
    // reported as a usage error.
    rootCmd.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    rootCmd.exit(e, std::cout, std::cerr);  // --help: the help of the command it follows
    return {};
  } catch (const CLI::ParseError& e) {
    const std::vector<CLI::App*> chain = selectedCommands(rootCmd);
    const std::string text = usageErrorText(e, rootCmd, chain);
    std::cerr << text << "\nRun '" << commandPath(chain) << " --help' for usage.\n";
    return platform::Error::New(text);
  }

  for (const BoundFlag& b : bindings) {
    // An option that was not given leaves its flag unset, so the default shown in the help cannot
    // displace a configured value. For "--storage-path a --storage-path b" the results hold both
    // texts and b is used.
    if (b.option->count() > 0) b.flag->Set(b.option->results().back());
  }

  const std::vector<CLI::App*> chain = selectedCommands(rootCmd);
  // Keyed by the command objects, so a new command needs an entry here or it only shows help. The
  // lambdas run before Execute returns, while the locals they refer to still exist.
  const std::map<const CLI::App*, std::function<void()>> actions = {
      {serveCmd, [&] { serveCommand(state); }},
      {backupCmd, [&] { backupCommand(state, backupFile); }},
      {tokenCreateCmd, [&] { tokenCreateCommand(state, tokenName, tokenRole, tokenTenants); }},
      {runServiceInternalCmd, [&] { runServiceInternalCommand(state); }},
      {serviceInstallCmd, [&] { serviceInstallCommand(state, givenFlags(chain)); }},
      {serviceRemoveCmd, [&] { serviceRemoveCommand(state); }},
      {serviceStartCmd, [&] { serviceSignalCommand(state, ServiceSignal::kStart); }},
      {serviceStopCmd, [&] { serviceSignalCommand(state, ServiceSignal::kStop); }},
      {serviceRestartCmd, [&] { serviceSignalCommand(state, ServiceSignal::kRestart); }},
  };
  if (auto it = actions.find(chain.back()); it != actions.end()) {
    it->second();
  } else {
    // Also reached by "token" without "create". help passes on to the selected sub-command, so
    // "service" prints its own help and not the root's.
    std::cout << rootCmd.help();  // the root and `service` only show their help
  }
  return {};
}

}  // namespace app::cmd
