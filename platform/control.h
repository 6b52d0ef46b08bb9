// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/kind.h"

namespace platform {

class Window;

// Position and size in twips, from the top-left of the window's client area, or of the
// frame (`container`) that holds the control.
struct Twips {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// A control is a plain object that holds its properties. Handlers read and set them; every
// change made through a setter is told to the desktop, which shows it.
class Control {
 public:
  Control(Window& window, Kind kind, std::string name, int index = -1);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Window& window() const { return window_; }
  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  int index() const { return index_; }  // element of a control array, -1 when none
  std::string id() const;               // "Namebox", "Option1(1)"

  // Caption of labels, buttons, frames, option buttons and the check box; text of text
  // boxes and combo boxes. One property under two names. The old text of a masked text box
  // is wiped, not only dropped.
  const std::string& caption() const { return text_; }
  const std::string& text() const { return text_; }
  void setCaption(std::string value) { setText(std::move(value)); }
  void setText(std::string value);

  bool visible() const { return visible_; }
  void setVisible(bool value);
  bool enabled() const { return enabled_; }
  void setEnabled(bool value);

  // Option button: selected (selecting one clears the other elements of its array).
  // Check box: ticked.
  bool value() const { return value_; }
  void setValue(bool value);

  bool masked() const { return masked_; }  // text boxes: one '*' per character on screen
  void setMasked(bool value) { masked_ = value; }

  const std::vector<std::string>& items() const { return items_; }  // combo boxes
  void addItem(std::string item);

  int tabIndex = -1;  // -1: never in the tab order
  int zOrder = 0;     // higher is in front
  Twips geometry;
  Control* container = nullptr;  // the frame that holds it

  // Timer: interval in milliseconds and whether it runs (`enabled`).
  int interval() const { return interval_; }
  void setInterval(int ms);

  // Whether a person can give it the focus now: a text box, combo box, button, check box or
  // the selected option button, visible and enabled (with its frame).
  bool canTakeFocus() const;

  // Events: a click, the control receiving the focus, a timer tick.
  std::function<void()> onClick;
  std::function<void()> onGotFocus;
  std::function<void()> onTick;

  // Updates a property from what a person did on the desktop, without telling it back.
  void setTextFromPerson(std::string value);
  void setValueFromPerson(bool value);

 private:
  void changed();
  void replaceText(std::string value);

  Window& window_;
  Kind kind_;
  std::string name_;
  int index_;
  std::string text_;
  bool visible_ = true;
  bool enabled_ = true;
  bool value_ = false;
  bool masked_ = false;
  std::vector<std::string> items_;
  int interval_ = 0;
};

}  // namespace platform
