// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace usage {

// The one reading of a log's bytes as text, for the reports and the lab's server alike: each
// UTF-8 sequence stands for itself, and any other byte for the Latin-1 letter of that value,
// as the stations of old wrote them. "Zo" C3 AB FF is "Zoëÿ".
std::string asUtf8(std::string_view bytes);

// Whether the bytes are UTF-8 already (so asUtf8 gives them back as they are).
bool isUtf8(std::string_view bytes);

// The length of the UTF-8 sequence at `i`, or 0 when the bytes there are not one.
std::size_t utf8Length(std::string_view bytes, std::size_t i);

// The character of the sequence of `length` bytes at `i` of valid UTF-8.
char32_t codePoint(std::string_view utf8, std::size_t i, std::size_t length);

// Whether a character shows nothing yet changes how the text around it shows, or what a
// terminal does: the bidirectional controls and the other format characters (a right-to-left
// override makes "bidi\u202Eevil.exe" show as "bidiexe.live"), the C1 controls, and the line
// and paragraph separators.
bool isHidden(char32_t c);

// "\u202E", or "\U000E0041" beyond the first plane: how a hidden character is shown.
std::string escaped(char32_t c);

}  // namespace usage
