// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/window.h"

#include <algorithm>

#include "platform/desktop.h"

namespace platform {

// Keeps the state of one window and its controls, and tells the desktop of changes once that state
// is updated. The methods for what a person does hand their work to the dispatcher and test the
// state inside it, while show(), hide(), setFocus() and the like act at once, so handlers can call
// them. Changes to a control come back through controlChanged(), which moves the focus off a
// control that can no longer take it. Once closed_ is set, the calls that show, hide, minimise or
// restore the window return early.
Window::Window(Desktop& desktop, std::string name, std::string caption, Twips clientArea)
    : desktop_(desktop),
      name_(std::move(name)),
      caption_(std::move(caption)),
      clientArea_(clientArea) {}

// The dispatcher forgets the controls while they still exist, since controls_ is destroyed only
// after this body. The derived part is already gone by then, so a virtual call made on Destroyed
// reaches Window's own version.
Window::~Window() {
  for (const auto& control : controls_) desktop_.dispatcher().forget(*control);
  desktop_.windowChanged(*this, WindowEvent::Destroyed);
}

// Each control has its own allocation, so the returned reference stays valid when the vector
// grows.
Control& Window::add(Kind kind, std::string name, int index) {
  controls_.push_back(std::make_unique<Control>(*this, kind, std::move(name), index));
  return *controls_.back();
}

Control* Window::find(std::string_view name, int index) const {
  for (const auto& control : controls_) {
    if (control->name() == name && control->index() == index) return control.get();
  }
  return nullptr;
}

void Window::setDefaultButton(Control* button) {
  Control* old = defaultButton_;
  // The pointer moves before the desktop hears of either button. Setting the same button again
  // reports it once, and nullptr reports only the old one.
  defaultButton_ = button;
  if (old != nullptr && old != button) desktop_.controlChanged(*old);
  if (button != nullptr) desktop_.controlChanged(*button);
}

void Window::load() {
  if (loaded_) return;
  // Set before Form_Load runs, so a nested load() returns at once. It stays set after a throw, so
  // the load is not tried again.
  loaded_ = true;
  auto body = [this] {
    desktop_.windowChanged(*this, WindowEvent::Created);
    loading_ = true;
    try {
      Form_Load();
    } catch (...) {
      loading_ = false;
      throw;
    }
    loading_ = false;
    // When Form_Load has already shown the window, this call reports Raised instead of Shown.
    if (!hiddenByLoad_ && !closed_) show();
  };
  if (desktop_.dispatcher().busy()) {
    body();
  } else {
    desktop_.dispatcher().event(body);
  }
}

void Window::show() {
  if (closed_) return;
  if (!visible_) {
    visible_ = true;
    hiddenByLoad_ = false;
    desktop_.windowChanged(*this, WindowEvent::Shown);
  } else {
    desktop_.windowChanged(*this, WindowEvent::Raised);
  }
  if (focus_ == nullptr) {
    std::vector<Control*> order = tabOrder();
    if (!order.empty()) setFocus(*order.front());
  }
}

void Window::hide() {
  if (closed_) return;
  // Noted before the visibility test: during Form_Load the window is usually not visible yet, and
  // the request would otherwise be lost when load() comes to show it.
  if (loading_) hiddenByLoad_ = true;
  if (!visible_) return;
  visible_ = false;
  desktop_.windowChanged(*this, WindowEvent::Hidden);
}

void Window::minimise() {
  if (closed_ || minimised_) return;
  minimised_ = true;
  desktop_.windowChanged(*this, WindowEvent::Minimised);
}

void Window::restore() {
  if (closed_ || !minimised_) return;
  minimised_ = false;
  desktop_.windowChanged(*this, WindowEvent::Restored);
}

void Window::close() {
  if (closed_) return;
  closed_ = true;
  visible_ = false;
  for (const auto& control : controls_) desktop_.dispatcher().forget(*control);
  desktop_.windowChanged(*this, WindowEvent::Closed);
}

void Window::setFocus(Control& control) {
  if (&control.window() != this || focus_ == &control || !control.canTakeFocus()) return;
  // Set before the callbacks, so onGotFocus may ask for the same control again without recursion,
  // or move the focus elsewhere.
  focus_ = &control;
  desktop_.focusChanged(control);
  if (control.onGotFocus) control.onGotFocus();
}

void Window::personClicks(Control& control) {
  desktop_.dispatcher().event([this, &control] {
    if (!usable() || !control.visible() || !control.enabled()) return;
    if (control.kind() == Kind::OptionButton) control.setValueFromPerson(true);
    if (traitsOf(control.kind()).takesFocusOnClick) setFocus(control);
    // The tick changes after the focus has moved but before onClick, so the click handler reads
    // the new value.
    if (control.kind() == Kind::CheckBox) control.setValueFromPerson(!control.value());
    if (control.onClick) control.onClick();
  });
}

void Window::personTabs() {
  desktop_.dispatcher().event([this] {
    if (!usable()) return;
    if (Control* next = nextInTabOrder()) setFocus(*next);
  });
}

Control* Window::nextInTabOrder() const {
  std::vector<Control*> order = tabOrder();
  if (order.empty()) return nullptr;
  if (focus_ == nullptr) return order.front();
  // With tab indexes 1, 2 and 3 and the focus on 2, Tab goes to 3, and from 3 back to 1. If 2 has
  // just been disabled, the order holds 1 and 3, and the search below finds 3.
  auto at = std::find(order.begin(), order.end(), focus_);
  if (at != order.end()) return (at + 1 == order.end()) ? order.front() : *(at + 1);
  // The focus sits on a control that left the tab order: go on from its place.
  auto after = std::find_if(order.begin(), order.end(),
                            [this](const Control* c) { return c->tabIndex > focus_->tabIndex; });
  return after != order.end() ? *after : order.front();
}

void Window::personPressesEnter() {
  desktop_.dispatcher().event([this] {
    if (!usable() || focus_ == nullptr || !traitsOf(focus_->kind()).hasText) return;
    Control* button = defaultButton_;
    if (button == nullptr || !button->visible() || !button->enabled()) return;
    if (button->onClick) button->onClick();
  });
}

void Window::personGivesFocus(Control& control) {
  desktop_.dispatcher().event([this, &control] {
    if (usable()) setFocus(control);
  });
}

void Window::personTypes(Control& control, std::string text) {
  desktop_.dispatcher().event([this, &control, &text] {
    if (!usable() || !traitsOf(control.kind()).hasText || !control.canTakeFocus()) return;
    setFocus(control);  // typing goes where the focus is
    control.setTextFromPerson(std::move(text));
  });
}

void Window::personClosesFrame() {
  desktop_.dispatcher().event([this] {
    // Tests closed_ rather than usable(), so a minimised or hidden window can still be asked to
    // close.
    if (!closed_) Form_QueryUnload();
  });
}

std::vector<Control*> Window::tabOrder() const {
  std::vector<Control*> order;
  for (const auto& control : controls_) {
    if (control->tabIndex >= 0 && control->canTakeFocus()) order.push_back(control.get());
  }
  // The stable sort keeps controls with equal tab indexes in the order they were added. A negative
  // index keeps a control out altogether.
  std::stable_sort(order.begin(), order.end(),
                   [](const Control* a, const Control* b) { return a->tabIndex < b->tabIndex; });
  return order;
}

void Window::controlChanged(Control& control) {
  desktop_.controlChanged(control);
  if (focus_ == nullptr || focus_->canTakeFocus()) return;
  // The control with the focus was hidden, disabled or cleared: the focus moves on, as when
  // a person presses Tab, and the next control receives it.
  Control* next = nextInTabOrder();
  if (next == nullptr) {
    // With nowhere to go the focus is dropped without a focusChanged() call, and the next show()
    // picks a first control again.
    focus_ = nullptr;
  } else {
    setFocus(*next);
  }
}

}  // namespace platform
