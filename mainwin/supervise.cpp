// SPDX-License-Identifier: GPL-3.0-or-later
#include <string.h>

#include <optional>
#include <string>

#include "mainwin/turnstile.h"
#include "platform/desktop.h"
#include "setupwin/setup.h"
#include "storage/password.h"

namespace mainwin {

void Turnstile::supervise_Click() {
  if (mode < 1) {
    const std::string name =
        desktop().inputBox("Supervisor name:", "Turnstile", false).value_or(std::string());
    if (name != superName) {
      desktop().messageBox("Incorrect name - Access denied.", platform::kStyleStop,
                           "Access Denied!");
      return;
    }
    std::string typed =
        desktop().inputBox("Supervisor password:", "Turnstile", true).value_or(std::string());
    const bool match = storage::checkPassword(typed, superPass);
    explicit_bzero(typed.data(), typed.size());
    if (!match) {
      desktop().messageBox("Incorrect password - Access denied.", platform::kStyleStop,
                           "Access Denied!");
      return;
    }
  }
  showSetup();
}

// One setup window at a time: while it is open, asking again only brings it to the front. A
// closed one is dropped here, never inside its own handler.
void Turnstile::showSetup() {
  if (setup_ && !setup_->closed()) {
    setup_->show();
    return;
  }
  setup_ = std::make_unique<setupwin::Setup>(desktop(), *this, records_);
  setup_->load();
}

}  // namespace mainwin
