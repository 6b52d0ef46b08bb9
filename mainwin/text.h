// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "storage/text_form.h"

// Cutting texts by position, as the stored times and the captions are cut: a count beyond the
// text gives what there is.
namespace mainwin {

inline std::string leftOf(std::string_view text, std::size_t count) {
  return std::string(text.substr(0, count));
}

inline std::string rightOf(std::string_view text, std::size_t count) {
  return std::string(text.size() <= count ? text : text.substr(text.size() - count));
}

// `count` characters from the 1-based position `start`.
inline std::string midOf(std::string_view text, std::size_t start, std::size_t count) {
  if (start < 1 || start > text.size()) return {};
  return std::string(text.substr(start - 1, count));
}

// A time of day as a number: perHour x the value of its hours text + that of its minutes
// text (100 for clock numbers such as 1730, 60 for minutes of the day).
inline double timeValue(std::string_view hours, std::string_view minutes, double perHour) {
  return perHour * storage::numericValue(hours) + storage::numericValue(minutes);
}

}  // namespace mainwin
