#pragma once
// Masking of secrets before text reaches a log line, an error text or a reply. Upload
// lines and commands carry a user's terminal password as the pair Passwd=... (some devices
// write Password=...), and an option command may carry a communication key (CommKey=...,
// ComKey=..., PushCommKey=...); the masked copy shows "***" in place of a non-empty value.
// This is the one masking step of the codec: every place where a raw line, a part of one
// or a query enters an error text or a log field goes through it.
//
// Thread-safety: pure functions.
#include <map>
#include <string>
#include <string_view>

namespace protocol {

inline constexpr std::string_view kRedacted = "***";

// True for the argument and pair names that hold a secret ("Passwd", "Password",
// "CommKey", "ComKey", "PushCommKey", in any letter case).
bool IsSecretKey(std::string_view key);
// True when text holds a secret pair (a secret key name, then "=").
bool HasSecret(std::string_view text);
// line with the value of every secret pair masked, wherever the pair stands in the text
// (after its start, a space, a tab, "&", "?" or any other character that is not part of a
// word); the value ends at a tab, "&" or the end of the line.
std::string RedactSecrets(std::string_view line);
// value as logged when it is the value of the pair key=value (a parsed argument, a
// metadata line, a decoded query parameter): masked whole when key is a secret key name,
// and otherwise by the rule of RedactSecrets applied to the text "key=value", so that a key
// ending in a secret name ("bad Passwd") or a value holding a secret pair ("Passwd=x" in a
// query value) shows "***" too.
std::string RedactPairValue(std::string_view key, std::string_view value);
// A copy of args with every value masked as RedactPairValue does (and any key that holds
// a secret pair itself masked as RedactSecrets does).
std::map<std::string, std::string> RedactSecrets(const std::map<std::string, std::string>& args);

}  // namespace protocol
