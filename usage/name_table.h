// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace usage {

// Whether two short texts are the same, compared in loads of fixed size, the last ones
// overlapping: a name is a few bytes, for which a call to memcmp, or a loop byte by byte,
// costs more than the compare.
inline bool sameName(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char *p = a.data(), *q = b.data();
  if (n >= 8) {
    std::uint64_t diff = 0, x, y;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&x, p + i, 8);
      std::memcpy(&y, q + i, 8);
      diff |= x ^ y;
    }
    std::memcpy(&x, p + n - 8, 8);
    std::memcpy(&y, q + n - 8, 8);
    return (diff | (x ^ y)) == 0;
  }
  if (n >= 4) {
    std::uint32_t x0, y0, x1, y1;
    std::memcpy(&x0, p, 4);
    std::memcpy(&y0, q, 4);
    std::memcpy(&x1, p + n - 4, 4);
    std::memcpy(&y1, q + n - 4, 4);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

// A table from names to values, for the few names of a log looked up once a line. The
// entries lie together in the order they came; an index of open addressing over a
// power-of-two array holds a part of each one's hash beside its number, so that a look-up
// touches one small word before the entry itself. An entry's reference lasts until a missing
// name is added.
template <class T>
class NameTable {
 public:
  struct Entry {
    std::string name;
    T value{};
    std::uint64_t hash = 0;
  };

  // The entry of `name`, made with a default value when missing.
  [[gnu::always_inline]] Entry& at(std::string_view name) {
    const std::uint64_t h = hashOf(name);
    if (!slots_.empty()) {
      for (std::size_t i = slotOf(h);; i = (i + 1) & (slots_.size() - 1)) {
        const std::uint64_t slot = slots_[i];
        if (slot == 0) break;
        Entry& entry = entries_[(slot >> 32) - 1];
        if (static_cast<std::uint32_t>(slot) == static_cast<std::uint32_t>(h) &&
            sameName(entry.name, name))
          return entry;
      }
    }
    return add(name, h);
  }

  // The entry of `name`, or none.
  const Entry* find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const std::uint64_t h = hashOf(name);
    for (std::size_t i = slotOf(h); slots_[i] != 0; i = (i + 1) & (slots_.size() - 1)) {
      const Entry& entry = entries_[(slots_[i] >> 32) - 1];
      if (static_cast<std::uint32_t>(slots_[i]) == static_cast<std::uint32_t>(h) &&
          sameName(entry.name, name))
        return &entry;
    }
    return nullptr;
  }

  // In the order the names came.
  template <class F>
  void forEach(F&& f) {
    for (Entry& entry : entries_) f(entry);
  }
  template <class F>
  void forEach(F&& f) const {
    for (const Entry& entry : entries_) f(entry);
  }

 private:
  [[gnu::noinline]] Entry& add(std::string_view name, std::uint64_t h) {
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    entries_.push_back(Entry{std::string(name), T{}, h});
    place(h, entries_.size());
    return entries_.back();
  }

  // A multiplicative hash: each multiply carries every bit of the name upwards, so the top
  // bits, which choose the slot, depend on all of it, and the few steps keep the look-up's
  // first load close behind the parse.
  static std::uint64_t hashOf(std::string_view s) {
    constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = (s.size() + 1) * 0xD6E8FEB86659FD93ull;
    const char* p = s.data();
    std::size_t left = s.size();
    for (; left > 8; p += 8, left -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      h = (h ^ word) * kOdd;
    }
    // The last bytes in at most two loads of fixed size, which cost less than a copy of
    // any length.
    std::uint64_t tail = 0;
    if (left >= 4) {
      std::uint32_t low, high;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + left - 4, 4);
      tail = low | std::uint64_t{high} << 32;
    } else if (left > 0) {
      tail = static_cast<unsigned char>(p[0]) |
             std::uint64_t{static_cast<unsigned char>(p[left / 2])} << 8 |
             std::uint64_t{static_cast<unsigned char>(p[left - 1])} << 16;
    }
    h = (h ^ tail) * kOdd;
    // The low half, kept beside the number as a check, takes bits from the top half too.
    return h ^ (h >> 29);
  }

  std::size_t slotOf(std::uint64_t h) const { return h >> shift_; }

  // Entry `number` (from 1) into the index.
  void place(std::uint64_t h, std::size_t number) {
    std::size_t i = slotOf(h);
    while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = std::uint64_t{number} << 32 | static_cast<std::uint32_t>(h);
  }

  void grow() {
    slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
    shift_ = 64 - std::countr_zero(slots_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) place(entries_[i].hash, i + 1);
  }

  std::vector<Entry> entries_;
  std::vector<std::uint64_t> slots_;  // the entry's number from 1 above, the hash's low half
  int shift_ = 64;
};

}  // namespace usage
