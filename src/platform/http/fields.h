#pragma once
// Ordered name/value lists of an HTTP message: Headers (names compared without regard to
// ASCII case) and Params (query parameters and path variables, names compared exactly).
//
// Both keep every name and value in one text arena, so a list that is cleared and refilled
// for each request of a connection does not allocate once it has grown to fit. Views
// returned by Get, Values and iteration stay valid until the list is next changed.
// A name may occur more than once; Get returns the first value.
//
// Thread-safety: none; a list belongs to one request or response at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

struct Field {
  std::string_view name;
  std::string_view value;
};

namespace detail {

class FieldList {
 public:
  class Iterator {
   public:
    Iterator(const FieldList* list, size_t i) : list_(list), i_(i) {}
    Field operator*() const { return list_->At(i_); }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator& o) const { return i_ == o.i_; }

   private:
    const FieldList* list_;
    size_t i_;
  };

  // The first value under name; empty when there is none.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Every value under name, in order.
  std::vector<std::string_view> Values(std::string_view name) const;

  // Appends a field.
  void Add(std::string_view name, std::string_view value);
  // Replaces every field under name by one field (appended at the end).
  void Set(std::string_view name, std::string_view value);
  // Removes every field under name.
  void Del(std::string_view name);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  Field At(size_t i) const;
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, entries_.size()); }

  // Removes every field and keeps the storage for reuse.
  void Clear();
  // Removes every field and gives the storage back when it has grown beyond keepBytes.
  void Release(size_t keepBytes);

 protected:
  explicit FieldList(bool foldCase) : foldCase_(foldCase) {}

 private:
  struct Entry {
    uint32_t nameOff, nameLen, valueOff, valueLen;
  };
  bool Matches(const Entry& e, std::string_view name) const;

  std::string arena_;
  std::vector<Entry> entries_;
  bool foldCase_;
};

}  // namespace detail

class Headers : public detail::FieldList {
 public:
  Headers() : FieldList(true) {}
};

class Params : public detail::FieldList {
 public:
  Params() : FieldList(false) {}
};

}  // namespace platform::http
