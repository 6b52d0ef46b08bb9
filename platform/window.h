// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/control.h"

namespace platform {

class Desktop;

// A top-level window: its caption, client area and screen position in twips, its controls,
// the focus and the default button. A unit for a window derives from it, adds its controls in
// its constructor and overrides Form_Load.
class Window {
 public:
  Window(Desktop& desktop, std::string name, std::string caption, Twips clientArea);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Desktop& desktop() const { return desktop_; }
  const std::string& name() const { return name_; }
  const std::string& caption() const { return caption_; }
  const Twips& clientArea() const { return clientArea_; }  // left/top: position on the screen

  // Adds a control; the window owns it. Controls keep the order in which they were added.
  Control& add(Kind kind, std::string name, int index = -1);
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
  // The control of that name (and element), or nullptr. Names compare exactly.
  Control* find(std::string_view name, int index = -1) const;

  Control* defaultButton() const { return defaultButton_; }
  void setDefaultButton(Control* button);

  // Tells the desktop that the window exists, runs Form_Load, then shows the window unless
  // Form_Load hid or closed it (a window minimised by its load is shown minimised). Call
  // once, after construction. From a person's event it runs through the dispatch; called
  // by a running handler (a window opening another) it runs directly.
  void load();
  virtual void Form_Load() {}

  bool visible() const { return visible_; }
  bool minimised() const { return minimised_; }
  bool closed() const { return closed_; }
  // Whether a person can use its controls: shown, not minimised, not closed.
  bool usable() const { return visible_ && !minimised_ && !closed_; }

  // Shown: the focus goes to the first control in tab order that can take it, when no
  // control has it yet; that counts as the control receiving the focus.
  void show();
  void hide();
  void minimise();
  void restore();
  // Closed windows stay alive until their owner drops them, so a handler may close its own
  // window. Closed windows never come back.
  void close();

  Control* focus() const { return focus_; }
  // Gives the control the focus; runs its onGotFocus directly (handlers call this) when the
  // focus moves to it.
  void setFocus(Control& control);

  // What a person does. Each runs through the desktop's dispatch and does nothing while a
  // handler runs.
  void personClicks(Control& control);  // focus if it can take it, select or tick, onClick
  void personTabs();                    // next control in tab order that can take the focus
  void personPressesEnter();            // in a text or combo box: clicks the default button
  void personGivesFocus(Control& control);
  void personTypes(Control& control, std::string text);  // replaces its text
  void personClosesFrame();                              // runs Form_QueryUnload

  // What closing the window by its frame does; by default it closes.
  virtual void Form_QueryUnload() { close(); }
  // Whether the frame offers a close button (and a control menu); a window without one can
  // still be asked to close by the window manager, which Form_QueryUnload answers.
  bool controlBox() const { return controlBox_; }
  void setControlBox(bool value) { controlBox_ = value; }

  // The controls that can take the focus, in tab-index order.
  std::vector<Control*> tabOrder() const;

 private:
  friend class Control;
  void controlChanged(Control& control);
  // Where Tab goes from the focus: the next control in tab order, wrapping; nullptr if none.
  Control* nextInTabOrder() const;

  Desktop& desktop_;
  std::string name_;
  std::string caption_;
  Twips clientArea_;
  std::vector<std::unique_ptr<Control>> controls_;
  Control* defaultButton_ = nullptr;
  Control* focus_ = nullptr;
  bool loaded_ = false;
  bool loading_ = false;       // Form_Load is running
  bool hiddenByLoad_ = false;  // Form_Load hid the window, so the load does not show it
  bool visible_ = false;
  bool minimised_ = false;
  bool closed_ = false;
  bool controlBox_ = true;
};

}  // namespace platform
