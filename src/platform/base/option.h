#pragma once
// Functional options: an option is a function that changes a settings struct; a builder
// applies a list of them in order over the defaults. SetField makes the common kind, which
// stores one value into one field.
// Thread-safety: an option holds its own copy of the value; applying it only writes the
// struct it is given.
#include <functional>
#include <utility>

namespace platform {

// The option that stores value, converted to the field's type when the option is made,
// into field of the struct it is applied to.
template <class Settings, class T, class V>
std::function<void(Settings&)> SetField(T Settings::*field, V&& value) {
  return [field, stored = T(std::forward<V>(value))](Settings& settings) { settings.*field = stored; };
}

// The option that stores value into field of the record held in part of the struct it is
// applied to (a settings record nested by value).
template <class Settings, class Part, class T, class V>
std::function<void(Settings&)> SetField(Part Settings::*part, T Part::*field, V&& value) {
  return [part, field, stored = T(std::forward<V>(value))](Settings& settings) { settings.*part.*field = stored; };
}

}  // namespace platform
