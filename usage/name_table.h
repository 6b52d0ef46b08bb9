// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace usage {

// Whether two short texts are the same, compared a word at a time in line: a name is a few
// bytes, for which a call to memcmp costs more than the compare.
inline bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  for (; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A table from names to values, for the few names of a log looked up once a line: open
// addressing over a power-of-two array, the hash inline. An entry's reference lasts until a
// missing name is added.
template <class T>
class NameTable {
 public:
  struct Entry {
    std::string name;
    T value{};
    std::uint64_t hash = 0;
    bool used = false;
  };

  // The entry of `name`, made with a default value when missing.
  Entry& at(std::string_view name) {
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    const std::uint64_t h = hashOf(name);
    std::size_t i = h & (slots_.size() - 1);
    while (slots_[i].used) {
      if (slots_[i].hash == h && sameName(slots_[i].name, name)) return slots_[i];
      i = (i + 1) & (slots_.size() - 1);
    }
    Entry& entry = slots_[i];
    entry.name.assign(name);
    entry.hash = h;
    entry.used = true;
    ++used_;
    return entry;
  }

  // The entry of `name`, or none.
  const Entry* find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const std::uint64_t h = hashOf(name);
    for (std::size_t i = h & (slots_.size() - 1); slots_[i].used;
         i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].hash == h && sameName(slots_[i].name, name)) return &slots_[i];
    }
    return nullptr;
  }

  template <class F>
  void forEach(F&& f) {
    for (Entry& entry : slots_) {
      if (entry.used) f(entry);
    }
  }
  template <class F>
  void forEach(F&& f) const {
    for (const Entry& entry : slots_) {
      if (entry.used) f(entry);
    }
  }

 private:
  static std::uint64_t hashOf(std::string_view s) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, s.data() + i, s.size() - i);
    h ^= tail;
    // The finish of splitmix64, so that every bit of the name reaches the low bits.
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
  }

  void grow() {
    std::vector<Entry> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Entry{});
    for (Entry& entry : old) {
      if (!entry.used) continue;
      std::size_t i = entry.hash & (slots_.size() - 1);
      while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = std::move(entry);
    }
  }

  std::vector<Entry> slots_;
  std::size_t used_ = 0;
};

}  // namespace usage
