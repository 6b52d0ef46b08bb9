// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace platform {

// A station waits all day at its entry window. After a while without a key or a click the
// text cursor stops blinking and stays shown, so that the program sleeps until something
// happens; the next key or click starts it blinking again.
class IdleCursor : public QObject {
 public:
  static constexpr std::chrono::milliseconds kDefaultDelay{10000};

  explicit IdleCursor(std::chrono::milliseconds delay = kDefaultDelay);
  ~IdleCursor() override;

  void setDelay(std::chrono::milliseconds delay);
  bool blinking() const { return !resting_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rest();
  void wake();

  QTimer idle_;
  int flashTime_;  // the desktop's own, given back on waking
  bool resting_ = false;
};

}  // namespace platform
