#include "setupwin/setup.h"

#include "platform/desktop.h"

namespace setupwin {

// Placeholder until the full window lands: only OK and Cancel.
Setup::Setup(platform::Desktop& desktop, platform::Window& mainWindow)
    : platform::Window(desktop, "Setup", "Setup Turnstile", {1515, 1770, 6495, 5730}),
      ok(add(platform::Kind::CommandButton, "ok")),
      cancel(add(platform::Kind::CommandButton, "cancel")),
      mainWindow_(mainWindow) {
  ok.setCaption("OK");
  ok.geometry = {1860, 5160, 1215, 375};
  ok.tabIndex = 32;
  ok.onClick = [this] { ok_Click(); };
  cancel.setCaption("Cancel");
  cancel.geometry = {3240, 5160, 1275, 375};
  cancel.tabIndex = 33;
  cancel.onClick = [this] { cancel_Click(); };
}

void Setup::Form_Load() {}

void Setup::ok_Click() {
  mainWindow_.show();
  close();
}

void Setup::cancel_Click() {
  mainWindow_.show();
  close();
}

}  // namespace setupwin
