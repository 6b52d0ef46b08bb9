#include "storage/password.h"

#include <crypt.h>

#include <cstdlib>
#include <cstring>

namespace storage {

namespace {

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

}  // namespace

bool isHashed(std::string_view stored) {
  return stored.starts_with(kHashMarker);
}

std::optional<std::string> storePassword(std::string_view typed) {
  if (typed.empty()) return std::string();
  const std::string prefix(kHashMarker);
  char* setting = crypt_gensalt_ra(prefix.c_str(), 0, nullptr, 0);  // default cost
  if (!setting) return std::nullopt;
  std::optional<std::string> hashed = hashWith(typed, setting);
  std::free(setting);
  if (hashed && !isHashed(*hashed)) return std::nullopt;
  return hashed;
}

bool checkPassword(std::string_view typed, std::string_view stored) {
  if (stored.empty()) return typed.empty();
  if (!isHashed(stored)) return sameText(typed, stored);
  if (stored.find('\0') != std::string_view::npos) return false;
  const std::string setting(stored);
  std::optional<std::string> hashed = hashWith(typed, setting.c_str());
  return hashed && sameText(*hashed, stored);
}

}  // namespace storage
