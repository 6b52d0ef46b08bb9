#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace storage {

// The marker that begins a hashed password field: libxcrypt's yescrypt.
inline constexpr std::string_view kHashMarker = "$y$";

// True when a stored field is in the hashed form.
bool isHashed(std::string_view stored);

// The stored form of a typed password: empty for an empty text, otherwise a yescrypt hash
// with a fresh salt from the system's random source. nullopt when hashing fails.
std::optional<std::string> storePassword(std::string_view typed);

// Whether a typed text matches a stored field: an empty field matches only an empty text; a
// hashed field when the text hashes to it (compared in constant time); a clear-text field
// from an older file when the text equals it exactly.
bool checkPassword(std::string_view typed, std::string_view stored);

}  // namespace storage
