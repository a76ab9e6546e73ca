/*
 * Turns a service definition into the text of a systemd unit file. RenderUnit builds the sections
 * in order and sends the definition's text through one of two escapers: PlainValue for one-line
 * settings, EscapeExecWord for the words of the command line. Unit names are joined unescaped, so
 * they must have passed ValidateUnitName first. No state is kept between calls.
 */
#include "platform/service/unit_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace platform::service {

namespace {

bool IsPlainWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("/._-+=:,@%$").find(static_cast<char>(c)) != std::string_view::npos;
}

// Targets that systemd documents as passive: a service orders itself after them but
// leaves pulling them in to the units that provide them.
constexpr std::array<std::string_view, 6> kPassiveTargets = {
    "network.target",        "network-pre.target",    "nss-lookup.target",
    "nss-user-lookup.target", "local-fs-pre.target", "remote-fs-pre.target"};

// A setting's value on one line, without specifier expansion.
std::string PlainValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A line break would end the setting and let the rest be read as another one, so control
    // characters become spaces: "50%", a newline and "full" give "50%% full".
    if (c == '%') {
      out += "%%";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string JoinUnits(const std::vector<std::string>& units) {
  std::string out;
  for (const auto& u : units) {
    if (!out.empty()) out += ' ';
    out += u;
  }
  return out;
}

}  // namespace

Error ValidateUnitName(std::string_view name) {
  if (name.empty()) return Error::New("service name is empty");
  // The limit leaves room for suffixes: 200 characters with ".service" and a further ".tmp" make
  // 212, below the usual 255-byte limit for a file name.
  if (name.size() > 200) return Errorf("service name \"{}\" is too long", name);
  // With no slash allowed and no leading dot, a name cannot be "..", a hidden file or a path into
  // another directory.
  bool valid = name.front() != '.' && std::all_of(name.begin(), name.end(), [](char c) {
                 return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
                        c == ':' || c == '@';
               });
  if (!valid) return Errorf("service name \"{}\" may hold only letters, digits and _ - . : @", name);
  return Error();
}

std::string EscapeExecWord(std::string_view word, bool program) {
  // An empty word needs the quotes, or it would vanish from the command line. "%" and "$" do not
  // call for quotes because doubling deals with them. As an argument, a b$c becomes "a b$$c",
  // quotes included.
  bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return IsPlainWordChar(static_cast<unsigned char>(c));
  });
  std::string out;
  if (!plain) out += '"';
  for (char ch : word) {
    auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '%': out += "%%"; break;
      case '$': out += program ? "$" : "$$"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // Two digits are written even for small values, so byte 1 followed by "2" gives \x012
          // and the "2" stays a character of its own.
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += ch;
        }
    }
  }
  if (!plain) out += '"';
  return out;
}

std::string RenderUnit(const Definition& def, const std::string& executable) {
  std::string out;
  if (!def.description.empty()) out += "# " + PlainValue(def.description) + "\n";
  const std::string& title = !def.displayName.empty() ? def.displayName
                             : !def.description.empty() ? def.description
                                                        : def.name;
  out += "[Unit]\n";
  out += "Description=" + PlainValue(title) + "\n";
  std::vector<std::string> wants;
  for (const auto& dep : def.dependencies) {
    // Ordering and pulling in are separate in systemd: dependencies network.target and db.service
    // give an After= with both but a Wants= with db.service alone.
    if (std::find(kPassiveTargets.begin(), kPassiveTargets.end(), dep) == kPassiveTargets.end()) wants.push_back(dep);
  }
  if (!def.dependencies.empty()) out += "After=" + JoinUnits(def.dependencies) + "\n";
  if (!wants.empty()) out += "Wants=" + JoinUnits(wants) + "\n";

  out += "\n[Service]\n";
  out += "Type=simple\n";
  out += "ExecStart=" + EscapeExecWord(executable, /*program=*/true);
  for (const auto& arg : def.arguments) out += " " + EscapeExecWord(arg);
  out += "\n";
  // $MAINPID is written raw, not through EscapeExecWord, because here systemd has to substitute
  // it.
  if (def.reloadsOnHangup) out += "ExecReload=/bin/kill -HUP $MAINPID\n";
  out += def.keepAlive ? "Restart=always\nRestartSec=5\n" : "Restart=no\n";

  out += "\n[Install]\n";
  out += "WantedBy=multi-user.target\n";
  return out;
}

}  // namespace platform::service
