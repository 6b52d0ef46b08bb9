// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "platform/desktop.h"
#include "platform/qt/idle_cursor.h"
#include "platform/qt/view_host.h"
#include "storage/drive.h"

class QDialog;
class QWidget;

namespace platform {

class Curtain;
class Notice;
class WindowView;

// The desktop on Qt 6 Widgets: each window a top-level widget, each control a widget,
// boxes and dialogs modal, the timer a QTimer. Needs a QApplication; one thread. Its file
// dialog browses `drive`.
class QtDesktop : public Desktop, public ViewHost {
 public:
  explicit QtDesktop(storage::Drive drive);
  ~QtDesktop() override;

  // Ends the program: closes the open boxes, and every box or dialog from now on unwinds
  // the running handler (PowerOff). Then runs the end action, by default leaving the
  // application's event loop.
  void endProgram();
  bool ending() const { return ending_; }
  void setEndAction(std::function<void()> action) { endAction_ = std::move(action); }

  // Called with each box and dialog once its event loop runs, so that tests can answer it.
  void setDialogHook(std::function<void(QDialog&)> hook) { dialogHook_ = std::move(hook); }

  const storage::Drive& drive() const { return drive_; }

  // A kiosk station: the curtain is drawn while nobody is logged in. Before any window is
  // created, so that the program's windows are made to stay above it.
  void useCurtain();
  Curtain* curtain() const { return curtain_.get(); }
  // Told each time the curtain is lifted for a person (false) or drawn again (true).
  void setCurtainListener(std::function<void(bool drawn)> listener) {
    curtainListener_ = std::move(listener);
  }
  // A kiosk station whose session starts the program again: it switches itself off where a
  // text asks for it.
  void switchOffItself() { switchesOff_ = true; }
  // Why the program ended itself, if it did.
  std::optional<SwitchOff> switchedOff() const { return switchedOff_; }

  // Stops the text cursor's blinking while nobody types or clicks.
  IdleCursor& idleCursor() { return idleCursor_; }

  // The widget that shows a window or a control, or nullptr.
  QWidget* widgetOf(const Window& window) const;
  QWidget* widgetOf(const Control& control) const;

  // ViewHost. A window closed by its frame decides for itself (Form_QueryUnload); nothing
  // happens while a handler runs. A timer's tick runs through the dispatcher.
  void person(const std::function<void()>& event) override;
  void frameClosed(Window& window) override;
  void timerFell(Control& timer) override;

  // Desktop
  void messageBox(std::string_view text, int style, std::string_view title) override;
  std::optional<std::string> inputBox(std::string_view prompt, std::string_view title,
                                      bool masked) override;
  std::optional<std::string> openFileDialog(const FileDialogRequest& request) override;
  void beep() override;
  void notify(std::string_view title, std::string_view text) override;
  ClockReading clock() override;
  void windowChanged(Window& window, WindowEvent event) override;
  void controlChanged(Control& control) override;
  void timerChanged(Control& timer) override;
  void focusChanged(Control& control) override;
  void setCurtain(bool drawn) override;
  void switchOff(SwitchOff why) override;

 private:
  WindowView* viewOf(const Window& window) const;
  // Runs a modal dialog to its end; false when the program ended meanwhile.
  int run(QDialog& dialog);
  void throwIfEnding() const;
  static void keepAbove(QWidget& view, bool above);

  std::map<const Window*, WindowView*> views_;
  const Window* entryWindow_ = nullptr;        // the first made, which stays above the curtain
  std::vector<QPointer<WindowView>> retired_;  // destroyed windows' views, deleted later
  std::vector<QDialog*> open_;                 // the boxes and dialogs running now, innermost last
  std::function<void(QDialog&)> dialogHook_;
  std::function<void()> endAction_;
  bool ending_ = false;
  storage::Drive drive_;
  std::unique_ptr<Notice> notice_;
  std::unique_ptr<Curtain> curtain_;
  std::function<void(bool)> curtainListener_;
  bool switchesOff_ = false;
  std::optional<SwitchOff> switchedOff_;
  IdleCursor idleCursor_;
};

}  // namespace platform
