#pragma once
// The systemd unit file of a service definition.
// Thread-safety: pure functions.
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/service/definition.h"

namespace platform::service {

// Checks that a name can be a unit name (and so a file name in the unit directory).
Error ValidateUnitName(std::string_view name);

// One word of an ExecStart= command line as systemd reads it back unchanged: "%" doubled
// (no specifier expansion), "$" doubled in arguments (no variable substitution; the
// program's own path is never substituted), and the word double-quoted, with C-style
// escapes for backslash, quote and control characters, when it holds anything but
// letters, digits and "/._-+=:,@%$" (or is empty).
std::string EscapeExecWord(std::string_view word, bool program = false);

// The unit file text: the description as a comment, [Unit] with Description, After= and
// Wants=, [Service] starting `executable` (an absolute path) with the arguments and
// Restart= from keepAlive, and [Install] for the boot target.
std::string RenderUnit(const Definition& def, const std::string& executable);

}  // namespace platform::service
