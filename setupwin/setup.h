#pragma once

#include "platform/window.h"

namespace setupwin {

// The setup window `Setup`, where the supervisor edits the settings. Created each time it is
// shown; its OK and Cancel show `mainWindow` again and close it.
class Setup : public platform::Window {
 public:
  Setup(platform::Desktop& desktop, platform::Window& mainWindow);
  void Form_Load() override;

  void ok_Click();
  void cancel_Click();

  platform::Control& ok;
  platform::Control& cancel;

 private:
  platform::Window& mainWindow_;
};

}  // namespace setupwin
