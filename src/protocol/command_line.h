#pragma once
// Reading the terminal command syntax back: command lines "C:<id>:<type>[ <params>]" as
// FormatCommand (command_format.h) writes them, and the reply lines with which terminals
// report an executed command ("ID=12&Return=0&CMD=REBOOT").
//
// Thread-safety: pure functions (apart from logging on the codec's logger); the table of
// command names is fixed at compile time.
#include <span>
#include <string_view>

#include "model/records.h"
#include "platform/base/result.h"

namespace protocol {

// The 40 command names of the terminals' command set, longest first.
std::span<const std::string_view> knownCommandPrefixes();

// A command line. The ID is the text between "C:" and the next ":" (not trimmed). The type
// is the longest known name that the rest equals or that is followed there by a space, else
// the first word of the rest (with a warning). The parameters fill the arguments by type:
// SHELL puts them whole under "Command", GetFile under "_filepath"; PutFile reads
// "Url<TAB>DestPath[<TAB>pairs]"; SET OPTION reads "name=value"; any other type reads
// tab-separated pairs. Parameters that do not read are kept under "_raw_params" (or
// "_raw_params_extra" for PutFile's pairs), with a warning. Timestamp is the current time.
// Errors: "command line does not start with 'C:'",
// "invalid command format (missing ID or command part): %s".
platform::Result<model::Command> parseCommandFromServerLine(std::string_view line);

// A reply line: pairs separated by "&". ID and Return are required (Return a decimal
// integer), CMD gives Type ("UNKNOWN" without it), every other pair goes to Params.
platform::Result<model::CommandResponse> parseCommandReplyLine(std::string_view line);

}  // namespace protocol
