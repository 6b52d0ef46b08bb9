// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>

namespace platform {

enum class Kind { Label, TextBox, CommandButton, ComboBox, CheckBox, OptionButton, Frame, Timer };

// What a person can do with a control of a kind. The window's state, both desktops and the
// script runner all ask here, so that they never disagree.
struct KindTraits {
  Kind kind;
  bool takesFocus;         // by Tab or from the program (an option button only while selected)
  bool takesFocusOnClick;  // a click gives it the focus
  bool takesClicks;        // a person can click it
  bool hasText;            // a person types its text
  bool hasList;            // it offers a list of items
};

// clang-format off
inline constexpr std::array<KindTraits, 8> kKindTraits{{
    // kind               focus  onClick clicks text   list
    {Kind::Label,         false, false,  true,  false, false},
    {Kind::TextBox,       true,  true,   true,  true,  false},
    {Kind::CommandButton, true,  true,   true,  false, false},
    {Kind::ComboBox,      true,  true,   true,  true,  true},
    {Kind::CheckBox,      true,  true,   true,  false, false},
    {Kind::OptionButton,  true,  true,   true,  false, false},
    {Kind::Frame,         false, false,  false, false, false},
    {Kind::Timer,         false, false,  false, false, false},
}};
// clang-format on

constexpr const KindTraits& traitsOf(Kind kind) {
  return kKindTraits[static_cast<std::size_t>(kind)];
}

static_assert(
    [] {
      for (std::size_t i = 0; i < kKindTraits.size(); ++i) {
        if (static_cast<std::size_t>(kKindTraits[i].kind) != i) return false;
      }
      return true;
    }(),
    "kKindTraits is in the order of Kind");

}  // namespace platform
