/*
 * Cuts command lines and reply lines into pieces and builds model records from them. For a command
 * line, parseCommandFromServerLine takes the ID, SplitCommandPart finds the type in the name
 * table, and ReadParams chooses the argument layout by that type. For a reply line, the pairs are
 * read into a map first and the known fields are then taken out of it. Unreadable command
 * parameters do not fail the command: they are logged and kept raw, while a broken frame or a
 * missing required reply field is an error.
 */
#include "protocol/command_line.h"

#include <algorithm>
#include <array>

#include "platform/base/numbers.h"
#include "platform/base/strings.h"
#include "protocol/key_value.h"
#include "protocol/log_cap.h"
#include "protocol/redact.h"

namespace protocol {

namespace {

// The order here is free, since kByLength sorts a copy. The size must equal the number of names: a
// spare slot would hold an empty name, which matches a command part that begins with a space.
constexpr std::array<std::string_view, 40> kCommandNames = {"VERIFY SUM ATTLOG",
                                                            "DATA QUERY ATTLOG",
                                                            "DATA QUERY ATTPHOTO",
                                                            "DATA QUERY USERINFO",
                                                            "DATA QUERY FINGERTMP",
                                                            "DATA QUERY FACE",
                                                            "DATA QUERY BIODATA",
                                                            "DATA UPDATE USERINFO",
                                                            "DATA UPDATE FINGERTMP",
                                                            "DATA UPDATE FACE",
                                                            "DATA UPDATE BIODATA",
                                                            "DATA UPDATE USERPIC",
                                                            "DATA UPDATE BIOPHOTO",
                                                            "DATA UPDATE SMS",
                                                            "DATA UPDATE USER_SMS",
                                                            "DATA DELETE USERINFO",
                                                            "DATA DELETE FINGERTMP",
                                                            "DATA DELETE FACE",
                                                            "DATA DELETE BIODATA",
                                                            "DATA DELETE USERPIC",
                                                            "DATA DELETE BIOPHOTO",
                                                            "DATA DELETE SMS",
                                                            "RELOAD OPTIONS",
                                                            "SET OPTION",
                                                            "CLEAR DATA",
                                                            "CLEAR LOG",
                                                            "CLEAR PHOTO",
                                                            "REBOOT",
                                                            "AC_UNLOCK",
                                                            "AC_UNALARM",
                                                            "ENROLL_FP",
                                                            "ENROLL_MF",
                                                            "ENROLL_BIO",
                                                            "SHELL",
                                                            "UPGRADE",
                                                            "GetFile",
                                                            "PutFile",
                                                            "INFO",
                                                            "CHECK",
                                                            "LOG"};

// Names of equal length never both match one command, so their order does not matter.
constexpr std::array<std::string_view, 40> kByLength = [] {
  // Longest first matters when one name continues another after a space: were "CLEAR" added,
  // "CLEAR LOG" would still be tried before it.
  auto names = kCommandNames;
  std::sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  return names;
}();

// Both members are views, into the name table or the command line, so the line must outlive them.
struct TypeAndParams {
  std::string_view type;
  std::string_view params;
};

// "DATA DELETE USERINFO PIN=7" gives the type "DATA DELETE USERINFO" and the parameters "PIN=7".
TypeAndParams SplitCommandPart(std::string_view cmdPart) {
  for (std::string_view name : kByLength) {
    if (cmdPart == name) return {name, {}};
    // The space test makes a match end at a word boundary, so "INFOX" is not INFO. The size test
    // must come first to keep the index in range.
    if (cmdPart.size() > name.size() && cmdPart[name.size()] == ' ' && platform::HasPrefix(cmdPart, name)) {
      return {name, platform::TrimSpace(cmdPart.substr(name.size() + 1))};
    }
  }
  // "DATA QUERY OTHER PIN=1" ends here with the type "DATA" and the parameters "QUERY OTHER
  // PIN=1". Unlike those of a known name, these parameters are not trimmed.
  const platform::CutResult word = platform::Cut(cmdPart, " ");
  LineWarning()
      .Str("cmdPart", RedactSecrets(cmdPart))
      .Str("extractedType", word.before)
      .Msg("Command type not found in known prefixes, using first word as type");
  return {word.before, word.after};
}

// Sets both "Url" and "DestPath" on every path, so a missing destination shows as an empty value
// rather than a missing key.
void ReadPutFileParams(std::string_view params, model::TextMap& args) {
  const platform::CutResult url = platform::Cut(params, "\t");
  args["Url"] = std::string(platform::TrimSpace(url.before));
  if (!url.found) {
    LineWarning().Str("params", RedactSecrets(params)).Msg("PutFile received only URL, missing DestPath");
    args["DestPath"] = "";
    return;
  }
  const platform::CutResult dest = platform::Cut(url.after, "\t");
  args["DestPath"] = std::string(platform::TrimSpace(dest.before));
  if (!dest.found) return;
  auto extra = KeyValueParser(dest.after, "\t", "=");
  if (!extra.ok()) {
    LineWarning()
        .Err(extra.error())
        .Str("kvArgsPart", RedactSecrets(dest.after))
        .Msg("Could not parse extra PutFile KV args");
    // Url and DestPath are already stored and stay; only the unread tail goes under this key.
    args["_raw_params_extra"] = std::string(dest.after);
    return;
  }
  // Merges into the map instead of replacing it, which would lose the two positional values. An
  // extra pair named Url or DestPath overrides the positional one.
  for (auto& [key, value] : extra.value()) args.insert_or_assign(key, std::move(value));
}

// Expects non-empty params and an empty args map, as parseCommandFromServerLine provides.
void ReadParams(std::string_view type, std::string_view params, model::TextMap& args) {
  if (type == "SHELL") {
    args["Command"] = std::string(params);
  } else if (type == "GetFile") {
    args["_filepath"] = std::string(params);
  } else if (type == "PutFile") {
    ReadPutFileParams(params, args);
  } else if (type == "SET OPTION") {
    // Cuts at the first "=", so "Name=a=b" gives the value "a=b". A tab inside the value stays
    // part of it, because this type carries a single pair.
    const platform::CutResult option = platform::Cut(params, "=");
    if (option.found) {
      args[std::string(platform::TrimSpace(option.before))] = std::string(platform::TrimSpace(option.after));
    } else {
      args["_raw_params"] = std::string(params);
      LineWarning()
          .Str("params", RedactSecrets(params))
          .Str("type", type)
          .Msg("Could not parse SET OPTION params");
    }
  } else {
    auto pairs = KeyValueParser(params, "\t", "=");
    if (pairs.ok()) {
      // Replaces the whole map, which loses nothing because args is still empty here.
      args = std::move(pairs.value());
    } else {
      LineWarning()
          .Err(pairs.error())
          .Str("params", RedactSecrets(params))
          .Str("type", type)
          .Msg("Failed to parse command params as Tab/KV pairs, storing raw");
      args["_raw_params"] = std::string(params);
    }
  }
}

}  // namespace

// The span refers to the constant table that SplitCommandPart searches, so it stays valid for the
// life of the program.
std::span<const std::string_view> knownCommandPrefixes() { return kByLength; }

platform::Result<model::Command> parseCommandFromServerLine(std::string_view line) {
  // This test also guarantees the two characters that substr(2) skips below.
  if (!platform::HasPrefix(line, "C:")) return platform::Error::New("command line does not start with 'C:'");
  // Only the first colon separates, so "C:12:SHELL echo a:b" keeps "echo a:b" whole. An empty ID,
  // as in "C::INFO", is accepted.
  const platform::CutResult idAndRest = platform::Cut(line.substr(2), ":");
  if (!idAndRest.found) {
    return platform::Errorf("invalid command format (missing ID or command part): {}", RedactSecrets(line));
  }
  const TypeAndParams split = SplitCommandPart(idAndRest.after);
  model::Command cmd;
  cmd.ID = std::string(idAndRest.before);
  cmd.Type = std::string(split.type);
  cmd.Timestamp = platform::Time::Now();
  // Without parameters Args stays empty: a bare "SHELL" has no "Command" key and a bare "PutFile"
  // no "Url".
  if (!split.params.empty()) ReadParams(split.type, split.params, cmd.Args);
  return cmd;
}

// Each recognised pair is erased once read, so what remains in the map is exactly Params.
// "ID=12&Return=0&CMD=INFO&X=1" leaves only X there.
platform::Result<model::CommandResponse> parseCommandReplyLine(std::string_view line) {
  auto parsed = KeyValueParser(line, "&", "=");
  if (!parsed.ok()) return platform::Errorf("failed to parse command reply key-values: {}", parsed.error());
  model::TextMap& pairs = parsed.value();
  model::CommandResponse reply;
  auto id = pairs.find("ID");
  if (id == pairs.end()) return platform::Error::New("command reply missing 'ID' field");
  reply.ID = std::move(id->second);
  pairs.erase(id);
  auto cmd = pairs.find("CMD");
  if (cmd != pairs.end()) {
    reply.Type = std::move(cmd->second);
    pairs.erase(cmd);
  } else {
    reply.Type = "UNKNOWN";
  }
  auto ret = pairs.find("Return");
  if (ret == pairs.end()) return platform::Error::New("command reply missing 'Return' field");
  // The entry is erased only after this check, because the error text still quotes its value.
  auto code = platform::ParseInt64Strict(ret->second);
  if (!code.ok()) {
    return platform::Errorf("invalid 'Return' code '{}' in command reply: {}", ret->second, code.error());
  }
  reply.Return = code.value();
  pairs.erase(ret);
  reply.Params = std::move(pairs);
  return reply;
}

}  // namespace protocol
