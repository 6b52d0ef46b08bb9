// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/control.h"

#include <string.h>

#include "platform/desktop.h"
#include "platform/window.h"

namespace platform {

Control::Control(Window& window, Kind kind, std::string name, int index)
    : window_(window), kind_(kind), name_(std::move(name)), index_(index) {
  // A timer is stopped until a handler starts it.
  if (kind_ == Kind::Timer) enabled_ = false;
}

std::string Control::id() const {
  if (index_ < 0) return name_;
  return name_ + "(" + std::to_string(index_) + ")";
}

void Control::setText(std::string value) {
  replaceText(std::move(value));
  changed();
}

void Control::setTextFromPerson(std::string value) {
  replaceText(std::move(value));
}

void Control::replaceText(std::string value) {
  // A masked text is a password: it never lingers in memory that is given back.
  if (masked_) explicit_bzero(text_.data(), text_.size());
  text_ = std::move(value);
}

void Control::setVisible(bool value) {
  visible_ = value;
  changed();
}

void Control::setEnabled(bool value) {
  enabled_ = value;
  if (kind_ == Kind::Timer) {
    window_.desktop().timerChanged(*this);
  } else {
    changed();
  }
}

void Control::setValue(bool value) {
  value_ = value;
  changed();
  if (kind_ != Kind::OptionButton || !value) return;
  for (const auto& other : window_.controls()) {
    if (other.get() != this && other->kind_ == Kind::OptionButton && other->name_ == name_ &&
        other->value_) {
      other->value_ = false;
      other->changed();
    }
  }
}

void Control::setValueFromPerson(bool value) {
  value_ = value;
  if (kind_ != Kind::OptionButton || !value) return;
  // The desktop shows a group of option buttons as one: it cleared the others itself.
  for (const auto& other : window_.controls()) {
    if (other.get() != this && other->kind_ == Kind::OptionButton && other->name_ == name_) {
      other->value_ = false;
    }
  }
}

void Control::addItem(std::string item) {
  items_.push_back(std::move(item));
  changed();
}

void Control::setInterval(int ms) {
  interval_ = ms;
  if (kind_ == Kind::Timer) window_.desktop().timerChanged(*this);
}

bool Control::canTakeFocus() const {
  if (!traitsOf(kind_).takesFocus) return false;
  // Of a group only the selected element takes the focus.
  if (kind_ == Kind::OptionButton && !value_) return false;
  for (const Control* c = this; c != nullptr; c = c->container) {
    if (!c->visible_ || !c->enabled_) return false;
  }
  return true;
}

void Control::changed() {
  window_.controlChanged(*this);
}

}  // namespace platform
