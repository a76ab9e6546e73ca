#pragma once
// Writing a queued command as one line of the terminal command syntax:
//
//   C:<ID>:<Type>[ <arguments>]
//
// after checking that the command carries the arguments its type needs. Most types write
// their arguments as Key=Value pairs in ascending byte order of the keys, separated by
// tabs; SHELL writes its "Command" argument, SET OPTION its one pair; the simple commands
// (REBOOT, INFO, CLEAR LOG, ...) and GetFile/PutFile write none. No line terminator is
// part of the line.
//
// Logging goes to the process-wide default logger; user passwords in arguments are
// masked in every logged copy.
//
// Thread-safety: pure functions (apart from logging); call from any number of threads.
#include <string>

#include "model/records.h"
#include "platform/base/error.h"
#include "platform/base/result.h"

namespace protocol {

// The two causes a validation error wraps; test with err.Is(...).
extern const platform::Error ErrMissingRequiredArg;  // "missing required argument"
extern const platform::Error ErrInvalidArgValue;     // "invalid argument value"

// The line for cmd, or "validation failed for command %s (%s): %w" (type, ID, cause) when
// validateCommandArgs fails or when the ID, the type, an argument key or value holds a line
// feed or carriage return, or an argument key or value (other than SHELL's "Command")
// holds a tab; those last causes wrap ErrInvalidArgValue and name the argument.
platform::Result<std::string> FormatCommand(const model::Command& cmd);

// The argument rules per command type (compared exactly; types without a rule pass).
// "Present" means the key is in Args, whatever its value. Errors wrap one of the two
// causes above behind the rule's own text, e.g. "missing required argument: PIN for DATA
// DELETE USERINFO".
platform::Error validateCommandArgs(const model::Command& cmd);

}  // namespace protocol
