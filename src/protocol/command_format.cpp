/*
 * Turns a Command into the single text line "C:<ID>:<Type>", followed by whatever arguments its
 * type takes. FormatCommand first runs validateCommandArgs, which finds the type's entry in a rule
 * table and calls its check, and then CheckLineSafety, which refuses characters that would split
 * the line or its pairs. Only then is the line built, so the formatting branches rely on what
 * those checks established. Arguments shown as maps in the log, and the final line, pass through
 * RedactSecrets first.
 */
#include "protocol/command_format.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/log/logger.h"
#include "protocol/redact.h"

namespace protocol {

// Fail puts this text, or that of ErrInvalidArgValue, in front of the detail, so a message begins
// with the kind of failure.
const platform::Error ErrMissingRequiredArg = platform::Error::New("missing required argument");
const platform::Error ErrInvalidArgValue = platform::Error::New("invalid argument value");

namespace {

using model::Command;
using platform::Error;

// Presence only: a key with an empty value counts as present. Names match exactly, so "Pin" and
// "PIN" are different keys.
bool Has(const Command& c, std::string_view key) { return c.Args.find(std::string(key)) != c.Args.end(); }

Error Fail(const Error& cause, std::string_view text) { return platform::Errorf("{}: {}", cause, text); }

// Missing: "<what> for <type>" unless every key is present.
Error RequireAll(const Command& c, std::initializer_list<std::string_view> keys, std::string_view what) {
  // Whichever key is absent, the message lists the whole set: ENROLL_MF without RETRY gives
  // "missing required argument: PIN, RETRY for ENROLL_MF".
  for (std::string_view key : keys) {
    if (!Has(c, key)) return Fail(ErrMissingRequiredArg, fmt::format("{} for {}", what, c.Type));
  }
  return {};
}

// One check per key, in order, each with its own "<what> for <type>".
Error RequireEach(const Command& c, std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
  // Stops at the first absent key, so the order of the list decides which one is reported when
  // several are missing.
  for (const auto& [key, what] : keys) {
    if (Error err = RequireAll(c, {key}, what)) return err;
  }
  return {};
}

// No arguments at all passes, for callers that format the line themselves; once there are any,
// _filepath must be among them.
Error CheckGetFile(const Command& c) {
  if (c.Args.empty() || Has(c, "_filepath")) return {};
  return Fail(ErrInvalidArgValue, "Use direct formatting or _filepath arg for GetFile");
}

// As CheckGetFile, but arguments count only with both Url and DestPath present.
Error CheckPutFile(const Command& c) {
  if (c.Args.empty() || (Has(c, "Url") && Has(c, "DestPath"))) return {};
  return Fail(ErrInvalidArgValue, "Use direct formatting or Url/DestPath args for PutFile");
}

// The option's name is itself the argument key, so there is no fixed name to look for and only the
// count can be checked.
Error CheckSetOption(const Command& c) {
  if (c.Args.size() == 1) return {};
  return Fail(ErrInvalidArgValue,
              fmt::format("SET OPTION requires exactly one option=value pair in Args, got {}", c.Args.size()));
}

// No arguments means a query for all users. An empty PIN is refused rather than read as that, and
// arguments without a PIN are refused too; a non-empty PIN passes whatever else is given.
Error CheckQueryUserInfo(const Command& c) {
  auto pin = c.Args.find("PIN");
  if (pin != c.Args.end()) {
    if (!pin->second.empty()) return {};
    return Fail(
        ErrInvalidArgValue,
        fmt::format("PIN cannot be empty string if provided for {}; omit PIN argument to query all users", c.Type));
  }
  if (c.Args.empty()) return {};
  return Fail(ErrMissingRequiredArg, fmt::format("PIN is required for specific {} query with arguments", c.Type));
}

Error CheckDeleteFingerTmp(const Command& c) {
  if (Error err = RequireAll(c, {"PIN"}, "PIN")) return err;
  // PIN is known to be present here, so with FID a size of 2 means exactly these two, and without
  // FID a size of 1 means PIN alone. PIN, FID and a third key give size 3 and are refused.
  if (Has(c, "FID")) {
    if (c.Args.size() <= 2) return {};
    return Fail(ErrInvalidArgValue, fmt::format("Only PIN or PIN+FID allowed for {}", c.Type));
  }
  if (c.Args.size() == 1) return {};
  return Fail(ErrInvalidArgValue, "Only PIN allowed for deleting all fingerprints for user");
}

Error CheckPIN(const Command& c) { return RequireAll(c, {"PIN"}, "PIN"); }
Error CheckPINAndName(const Command& c) { return RequireEach(c, {{"PIN", "PIN"}, {"Name", "Name"}}); }
// The times are neither parsed nor compared; only their presence is checked.
Error CheckTimeRange(const Command& c) { return RequireAll(c, {"StartTime", "EndTime"}, "StartTime, EndTime"); }

// The check is a plain function pointer, so a lambda used in the table cannot capture anything.
struct Rule {
  std::string_view type;
  Error (*check)(const Command&);
};

// Types are compared exactly, case included, and the first match is used. The BIODATA entries ask
// for "Pin" where the others ask for "PIN"; the two are not interchangeable.
constexpr Rule kRules[] = {
    {"SHELL", [](const Command& c) { return RequireAll(c, {"Command"}, "Command"); }},
    {"GetFile", CheckGetFile},
    {"PutFile", CheckPutFile},
    {"ENROLL_FP",
     [](const Command& c) {
       return RequireAll(c, {"PIN", "FID", "RETRY", "OVERWRITE"}, "PIN, FID, RETRY, OVERWRITE");
     }},
    {"ENROLL_MF",
     [](const Command& c) {
       return RequireAll(c, {"PIN", "RETRY"}, "PIN, RETRY");
     }},
    {"ENROLL_BIO",
     [](const Command& c) {
       return RequireAll(c, {"TYPE", "PIN", "RETRY", "OVERWRITE"}, "TYPE, PIN, RETRY, OVERWRITE");
     }},
    {"SET OPTION", CheckSetOption},
    {"DATA DELETE SMS", [](const Command& c) { return RequireAll(c, {"UID"}, "UID"); }},
    {"DATA UPDATE SMS",
     [](const Command& c) {
       return RequireAll(c, {"MSG", "TAG", "UID", "MIN", "StartTime"}, "MSG, TAG, UID, MIN, StartTime");
     }},
    {"DATA UPDATE USER_SMS",
     [](const Command& c) {
       return RequireAll(c, {"PIN", "UID"}, "PIN, UID");
     }},
    {"DATA DELETE FACE", CheckPIN},
    {"DATA UPDATE FACE",
     [](const Command& c) {
       return RequireAll(c, {"PIN", "FID", "Valid", "TMP"}, "PIN, FID, Valid, TMP");
     }},
    {"DATA QUERY ATTLOG", CheckTimeRange},
    {"VERIFY SUM ATTLOG", CheckTimeRange},
    {"DATA QUERY ATTPHOTO", CheckTimeRange},
    {"DATA DELETE USERPIC", CheckPIN},
    {"DATA UPDATE USERPIC",
     [](const Command& c) {
       if (Error err = CheckPIN(c)) return err;
       // One of the two is enough, and both together pass. Error() is spelled out because the
       // lambda's return type is deduced, which "return {}" would not allow.
       if (Has(c, "Content") || Has(c, "Url")) return Error();
       return Fail(ErrMissingRequiredArg, fmt::format("Content or Url for {}", c.Type));
     }},
    {"DATA DELETE BIODATA", [](const Command& c) { return RequireAll(c, {"Pin"}, "Pin"); }},
    {"DATA UPDATE BIODATA",
     [](const Command& c) {
       // The label is a phrase instead of the key list, so the message reads "Required fields
       // missing for DATA UPDATE BIODATA".
       return RequireAll(c, {"Pin", "No", "Index", "Valid", "Duress", "Type", "MajorVer", "MinorVer", "Format", "Tmp"},
                         "Required fields missing");
     }},
    {"DATA QUERY USERINFO", CheckQueryUserInfo},
    {"DATA UPDATE USERINFO", CheckPINAndName},
    {"DATA UPDATE WORKCODE", CheckPINAndName},
    {"DATA DELETE USERINFO", CheckPIN},
    {"DATA DELETE WORKCODE", CheckPIN},
    {"DATA DELETE FINGERTMP", CheckDeleteFingerTmp},
    {"DATA UPDATE FINGERTMP",
     [](const Command& c) {
       return RequireEach(c, {{"PIN", "PIN"}, {"FID", "FID"}, {"TMP", "TMP (template data)"}, {"Valid", "Valid flag"}});
     }},
};

bool HasLineBreak(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; });
}
bool HasTab(std::string_view s) { return s.find('\t') != std::string_view::npos; }

// A command line must stay one line with its pairs intact: no line breaks anywhere, no
// tabs in arguments except in the shell command text.
Error CheckLineSafety(const Command& c) {
  if (HasLineBreak(c.ID)) return Fail(ErrInvalidArgValue, "command ID contains a line break");
  if (HasLineBreak(c.Type)) return Fail(ErrInvalidArgValue, "command type contains a line break");
  for (const auto& [key, value] : c.Args) {
    // The name is printed with {:?}, which escapes it, so the refused line break or tab does not
    // reach the error text as is.
    if (HasLineBreak(key) || HasTab(key)) {
      return Fail(ErrInvalidArgValue, fmt::format("argument name {:?} contains a line break or tab", key));
    }
    if (HasLineBreak(value)) return Fail(ErrInvalidArgValue, fmt::format("argument {} contains a line break", key));
    // A tab separates pairs, so a value such as "A<tab>B=1" would read as two of them. The shell
    // text is exempt because it is the rest of the line and has no pairs after it.
    if (HasTab(value) && !(c.Type == "SHELL" && key == "Command")) {
      return Fail(ErrInvalidArgValue, fmt::format("argument {} contains a tab", key));
    }
  }
  return {};
}

// For these types FormatCommand writes the type alone; arguments given with them are left out of
// the line.
bool IsSimpleCommand(std::string_view type) {
  static constexpr std::string_view kSimple[] = {"LOG",         "INFO",          "CHECK",      "REBOOT",
                                                 "AC_UNLOCK",   "CLEAR LOG",     "AC_UNALARM", "CLEAR DATA",
                                                 "CLEAR PHOTO", "RELOAD OPTIONS"};
  for (std::string_view s : kSimple) {
    if (s == type) return true;
  }
  return false;
}

}  // namespace

// A type without a rule passes with any arguments, so a new type is unchecked until it gets an
// entry in kRules.
Error validateCommandArgs(const Command& cmd) {
  for (const Rule& rule : kRules) {
    if (rule.type == cmd.Type) return rule.check(cmd);
  }
  return {};
}

platform::Result<std::string> FormatCommand(const Command& cmd) {
  const platform::log::Logger& logger = platform::log::Default();
  logger.Debug().Str("command_id", cmd.ID).Str("command_type", cmd.Type).Msg("Formatting command");

  // Line safety is checked only once the arguments pass, so a command failing both reports the
  // argument error.
  Error err = validateCommandArgs(cmd);
  if (!err) err = CheckLineSafety(cmd);
  if (err) {
    auto event = logger.Error();
    // The redacted copy of the arguments is built only when the event will be written.
    if (event.Enabled()) {
      event.Err(err)
          .Str("command_id", cmd.ID)
          .Str("command_type", cmd.Type)
          .StrMap("args", RedactSecrets(cmd.Args))
          .Msg("Command validation failed during formatting");
    }
    return platform::Errorf("validation failed for command {} ({}): {}", cmd.Type, cmd.ID, err);
  }

  std::string line;
  // The 3 covers "C:" and the second colon; 32 bytes per argument is an estimate, and a longer
  // line just grows the string.
  line.reserve(3 + cmd.ID.size() + cmd.Type.size() + 32 * cmd.Args.size());
  line.append("C:").append(cmd.ID).append(":").append(cmd.Type);
  const std::string_view type = cmd.Type;
  if (IsSimpleCommand(type)) {
    logger.Debug().Str("command_type", type).Msg("Formatted simple command (no args)");
  } else if (type == "SHELL") {
    auto shell = cmd.Args.find("Command");
    // The SHELL rule has already required this key; the test keeps the dereference below valid
    // should the table and this branch ever drift apart.
    if (shell == cmd.Args.end()) return Error::New("internal format error: missing 'Command' arg for SHELL");
    line.append(" ").append(shell->second);
    logger.Debug().Str("command_type", type).Str("shell_cmd", shell->second).Msg("Formatted SHELL command");
  } else if (type == "GetFile" || type == "PutFile") {
    logger.Warn()
        .Str("command_type", type)
        .Msg("GetFile/PutFile should be formatted by specific helpers, not default FormatCommand logic.");
  } else if (type == "SET OPTION") {
    if (cmd.Args.size() != 1) return Error::New("internal format error: SET OPTION expects exactly 1 arg pair");
    const auto& [key, value] = *cmd.Args.begin();
    line.append(" ").append(key).append("=").append(value);
    auto event = logger.Debug();
    if (event.Enabled())
      event.Str("command_type", type).StrMap("args", RedactSecrets(cmd.Args)).Msg("Formatted SET OPTION");
  } else if (cmd.Args.empty()) {
    logger.Debug().Str("command_type", type).Msg("Formatted command with no arguments");
  } else {
    // A space precedes the first pair and a tab each later one: ID 7 with PIN=1 and Name=Ann gives
    // "C:7:DATA UPDATE USERINFO PIN=1<tab>Name=Ann" if Args yields PIN first. The order is that of
    // iterating Args, and values go in unescaped, which is why CheckLineSafety must run before
    // this.
    char sep = ' ';
    for (const auto& [key, value] : cmd.Args) {
      line.push_back(sep);
      line.append(key).append("=").append(value);
      sep = '\t';
    }
    auto event = logger.Debug();
    if (event.Enabled()) {
      event.Str("command_type", type)
          .StrMap("args", RedactSecrets(cmd.Args))
          .Msg("Formatted command with tab-separated Key=Value args");
    }
  }
  auto event = logger.Trace();
  if (event.Enabled()) {
    // Only the logged copy is redacted; the returned line keeps the real values.
    event.Str("command_id", cmd.ID).Str("content", RedactSecrets(line)).Msg("Final formatted command content");
  }
  return line;
}

}  // namespace protocol
