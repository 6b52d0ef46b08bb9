// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace storage {

// The marker that begins a password stored by this program: libxcrypt's yescrypt.
inline constexpr std::string_view kHashMarker = "$y$";

// The longest password that is stored: longer ones are refused, not cut.
inline constexpr std::size_t kMaxPasswordBytes = 511;

// True when a stored field is a crypt hash: it begins with '$', whatever the scheme.
bool isHashed(std::string_view stored);
// True when a stored field is a locked entry, as in the system's shadow file: "*", or a
// field that begins with '!'. No password opens it.
bool isLocked(std::string_view stored);
// True when a field is kept as it stands on writing: empty, hashed or locked. Any other
// field is clear text from an older file, hashed at the next save.
bool isStoredForm(std::string_view stored);

// The stored form of a typed password: empty for an empty text, otherwise a yescrypt hash
// with a fresh salt from the system's random source. nullopt when hashing fails.
std::optional<std::string> storePassword(std::string_view typed);

// Whether a typed text matches a stored field: an empty field matches only an empty text; a
// hashed field when crypt gives that hash for the text (compared in constant time), unless
// its cost lies far above the default (more than about a second or 256 MiB), which is
// taken as damaged and matches nothing; a locked field never; a clear-text field from an
// older file when the text equals it exactly. A refusal costs one hash, as a match does.
bool checkPassword(std::string_view typed, std::string_view stored);

// Hashes the typed text for nothing, at the cost of a check against a stored password: a
// name that matches no user is refused in the time a wrong password takes.
void checkNoPassword(std::string_view typed);

// Whether a crypt setting (or a whole hash) asks for a cost that a station can bear.
bool affordableCost(std::string_view setting);

}  // namespace storage
