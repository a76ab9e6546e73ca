/*
 * Stores names and values back to back in one string and describes each field by offsets and
 * lengths, which stay right when the string moves. Lookups scan the entries in order. Removing a
 * field drops only its entry; its text stays in the arena until Clear or Release.
 */
#include "platform/http/fields.h"

#include <algorithm>

#include "platform/base/strings.h"

namespace platform::http::detail {

bool FieldList::Matches(const Entry& e, std::string_view name) const {
  std::string_view own(arena_.data() + e.nameOff, e.nameLen);
  return foldCase_ ? EqualFoldASCII(own, name) : own == name;
}

// i must be below size(); it is not checked.
Field FieldList::At(size_t i) const {
  const Entry& e = entries_[i];
  return Field{std::string_view(arena_.data() + e.nameOff, e.nameLen),
               std::string_view(arena_.data() + e.valueOff, e.valueLen)};
}

// A field with an empty value and a missing field both read as empty; Has tells them apart.
std::string_view FieldList::Get(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (Matches(e, name)) return std::string_view(arena_.data() + e.valueOff, e.valueLen);
  }
  return {};
}

bool FieldList::Has(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return Matches(e, name); });
}

std::vector<std::string_view> FieldList::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const Entry& e : entries_) {
    if (Matches(e, name)) out.emplace_back(arena_.data() + e.valueOff, e.valueLen);
  }
  return out;
}

// Adding "Host" and "a:1" to an empty list gives name offset 0, length 4 and value offset 4,
// length 3. Offsets are 32-bit, so the arena has to stay below 4 GiB.
void FieldList::Add(std::string_view name, std::string_view value) {
  Entry e{};
  e.nameOff = static_cast<uint32_t>(arena_.size());
  e.nameLen = static_cast<uint32_t>(name.size());
  e.valueOff = e.nameOff + e.nameLen;
  e.valueLen = static_cast<uint32_t>(value.size());
  const size_t need = arena_.size() + name.size() + value.size();
  // Within capacity, append does not reallocate, so arguments that view the arena stay readable.
  if (need <= arena_.capacity()) {
    arena_.append(name);
    arena_.append(value);
  } else {
    // name or value may view this arena: copy them before the old storage goes away.
    std::string grown;
    // At least doubling keeps repeated adds cheap: capacity 100 and need 120 reserve 200, need 300
    // reserves 300.
    grown.reserve(std::max(need, 2 * arena_.capacity()));
    grown.append(arena_).append(name).append(value);
    arena_.swap(grown);
  }
  entries_.push_back(e);
}

void FieldList::Set(std::string_view name, std::string_view value) {
  // Del leaves the arena's text alone, so a value obtained from this same list is still intact
  // when Add copies it.
  Del(name);
  Add(name, value);
}

void FieldList::Del(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return Matches(e, name); });
}

void FieldList::Clear() {
  arena_.clear();
  entries_.clear();
}

void FieldList::Release(size_t keepBytes) {
  Clear();
  // clear() keeps capacity, hence the swap with a fresh object. The limit applies to text and
  // entries separately: at 16 bytes an entry, 1024 keeps room for up to 64 entries.
  if (arena_.capacity() > keepBytes) std::string().swap(arena_);
  if (entries_.capacity() * sizeof(Entry) > keepBytes) std::vector<Entry>().swap(entries_);
}

}  // namespace platform::http::detail
