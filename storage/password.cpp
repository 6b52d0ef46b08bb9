// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/password.h"

#include <crypt.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace storage {

namespace {

// Far above libxcrypt's default (yescrypt cost 5: 16 MiB, some tens of milliseconds) and
// still bearable: each limit is about half a second or 256 MiB on a station of today.
constexpr std::uint64_t kMaxMemoryWork = 256ULL << 20;  // yescrypt, scrypt: bytes x passes
constexpr unsigned long kMaxShaRounds = 1000000;        // $5$, $6$
constexpr unsigned long kMaxBcryptCost = 13;            // $2?$: log2 of the rounds
constexpr unsigned long kMaxSha1Rounds = 500000;        // $sha1$
constexpr unsigned long kMaxSunMd5Rounds = 300000;      // $md5

// Equal texts of equal length, in a time that depends on the length only.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// A typed text as the C string that crypt needs, wiped when it goes.
class Phrase {
 public:
  explicit Phrase(std::string_view typed) : text_(typed) {}
  ~Phrase() { explicit_bzero(text_.data(), text_.size()); }
  Phrase(const Phrase&) = delete;
  Phrase& operator=(const Phrase&) = delete;
  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
};

// The hash of `typed` under `setting` (a fresh setting, or a stored hash to check against).
std::optional<std::string> hashWith(std::string_view typed, const char* setting) {
  // crypt reads a C string: a NUL inside would silently shorten the password.
  if (typed.find('\0') != std::string_view::npos) return std::nullopt;
  Phrase phrase(typed);
  void* data = nullptr;
  int size = 0;
  const char* hashed = crypt_ra(phrase.c_str(), setting, &data, &size);
  std::optional<std::string> result;
  // On failure crypt answers NULL or a text beginning with '*', never a valid hash.
  if (hashed && hashed[0] != '*') result = std::string(hashed);
  if (data) {
    explicit_bzero(data, static_cast<size_t>(size));
    std::free(data);
  }
  return result;
}

// A setting of this program's scheme at the default cost, made once: what an unknown name
// or a locked entry is hashed against.
const std::string& dummySetting() {
  static const std::string setting = [] {
    const std::string prefix(kHashMarker);
    char* made = crypt_gensalt_ra(prefix.c_str(), 0, nullptr, 0);
    std::string kept = made ? made : "$y$j9T$TurnstileDummySalt";
    std::free(made);
    return kept;
  }();
  return setting;
}

int base64Index(char c) {
  static constexpr std::string_view kAlphabet =
      "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// One number of yescrypt's parameter string, in its variable-length encoding, at `at`.
std::optional<std::uint64_t> yescryptNumber(std::string_view text, size_t& at, std::uint64_t min) {
  if (at >= text.size()) return std::nullopt;
  int c = base64Index(text[at++]);
  if (c < 0) return std::nullopt;
  std::uint64_t value = min;
  std::uint64_t start = 0, end = 47, chars = 1, bits = 0;
  while (static_cast<std::uint64_t>(c) > end) {
    value += (end + 1 - start) << bits;
    start = end + 1;
    end = start + (62 - end) / 2;
    ++chars;
    bits += 6;
  }
  value += (static_cast<std::uint64_t>(c) - start) << bits;
  while (--chars > 0) {
    if (at >= text.size() || (c = base64Index(text[at++])) < 0) return std::nullopt;
    bits -= 6;
    value += static_cast<std::uint64_t>(c) << bits;
  }
  return value;
}

// Memory times passes of a yescrypt setting after its "$y$" or "$gy$".
bool yescryptAffordable(std::string_view params) {
  size_t at = 0;
  const auto flavor = yescryptNumber(params, at, 0);
  const auto nLog2 = yescryptNumber(params, at, 1);
  const auto r = yescryptNumber(params, at, 1);
  if (!flavor || !nLog2 || !r || *nLog2 > 40 || *r > (1U << 20)) return false;
  std::uint64_t p = 1, t = 0;
  if (at < params.size() && params[at] != '$') {
    const auto have = yescryptNumber(params, at, 1);
    if (!have || *have > 15) return false;
    if (*have & 1) {
      const auto value = yescryptNumber(params, at, 2);
      if (!value || *value > 1024) return false;
      p = *value;
    }
    if (*have & 2) {
      const auto value = yescryptNumber(params, at, 1);
      if (!value || *value > 1024) return false;
      t = *value;
    }
    for (int other : {4, 8}) {
      if ((*have & other) && !yescryptNumber(params, at, 1)) return false;
    }
  }
  return (128ULL << *nLog2) * *r <= kMaxMemoryWork / p / (t + 1);
}

// scrypt's "$7$": N as one character, then r and p in five characters each.
bool scryptAffordable(std::string_view params) {
  if (params.size() < 11) return false;
  const int nLog2 = base64Index(params[0]);
  std::uint64_t rp[2] = {0, 0};
  for (int part = 0; part < 2; ++part) {
    for (int i = 0; i < 5; ++i) {
      const int c = base64Index(params[1 + part * 5 + i]);
      if (c < 0) return false;
      rp[part] |= static_cast<std::uint64_t>(c) << (6 * i);
    }
  }
  if (nLog2 < 1 || nLog2 > 40 || rp[0] == 0 || rp[1] == 0) return false;
  return (128ULL << nLog2) * rp[0] <= kMaxMemoryWork / rp[1];
}

// The decimal number at the start of `text`, or nullopt.
std::optional<unsigned long> leadingNumber(std::string_view text) {
  unsigned long value = 0;
  size_t digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    if (++digits > 10) return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (digits == 0) return std::nullopt;
  return value;
}

bool roundsAtMost(std::string_view text, unsigned long limit) {
  const auto rounds = leadingNumber(text);
  return rounds && *rounds <= limit;
}

}  // namespace

bool isHashed(std::string_view stored) {
  return stored.starts_with('$');
}

bool isLocked(std::string_view stored) {
  return stored == "*" || stored.starts_with('!');
}

bool isStoredForm(std::string_view stored) {
  return stored.empty() || isHashed(stored) || isLocked(stored);
}

bool affordableCost(std::string_view setting) {
  if (setting.starts_with("$y$")) return yescryptAffordable(setting.substr(3));
  if (setting.starts_with("$gy$")) return yescryptAffordable(setting.substr(4));
  if (setting.starts_with("$7$")) return scryptAffordable(setting.substr(3));
  if (setting.starts_with("$5$rounds=") || setting.starts_with("$6$rounds=")) {
    return roundsAtMost(setting.substr(10), kMaxShaRounds);
  }
  if (setting.size() >= 7 && setting.starts_with("$2") && setting[3] == '$') {
    return roundsAtMost(setting.substr(4, 2), kMaxBcryptCost);
  }
  if (setting.starts_with("$sha1$")) return roundsAtMost(setting.substr(6), kMaxSha1Rounds);
  if (setting.starts_with("$md5,rounds=")) {
    return roundsAtMost(setting.substr(12), kMaxSunMd5Rounds);
  }
  return true;  // the other schemes have a fixed cost
}

std::optional<std::string> storePassword(std::string_view typed) {
  if (typed.empty()) return std::string();
  const std::string prefix(kHashMarker);
  char* setting = crypt_gensalt_ra(prefix.c_str(), 0, nullptr, 0);  // default cost
  if (!setting) return std::nullopt;
  std::optional<std::string> hashed = hashWith(typed, setting);
  std::free(setting);
  if (hashed && !hashed->starts_with(kHashMarker)) return std::nullopt;
  return hashed;
}

bool checkPassword(std::string_view typed, std::string_view stored) {
  if (stored.empty()) return typed.empty();
  if (isLocked(stored)) {
    checkNoPassword(typed);
    return false;
  }
  if (!isHashed(stored)) return sameText(typed, stored);
  if (stored.find('\0') != std::string_view::npos || !affordableCost(stored)) return false;
  const std::string setting(stored);
  std::optional<std::string> hashed = hashWith(typed, setting.c_str());
  return hashed && sameText(*hashed, stored);
}

void checkNoPassword(std::string_view typed) {
  (void)hashWith(typed, dummySetting().c_str());
}

}  // namespace storage
