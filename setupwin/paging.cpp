// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <optional>
#include <string>

#include "platform/desktop.h"
#include "setupwin/setup.h"
#include "storage/password.h"
#include "storage/text_form.h"

namespace setupwin {

namespace {

// Pages through the users of the setup window. The captions of x and y are the only record of the
// position and the total; they are read back as numbers and clamped, so the result is always a
// usable user number. next_Click() and prev_Click() first store the displayed fields in
// settings_.users through storeDisplay() and move on only if that succeeds. Nothing is written to
// disk here.
int counterValue(const platform::Control& label, int low, int high) {
  const double value = storage::numericValue(label.caption());
  return static_cast<int>(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
}

}  // namespace

int Setup::userTotal() const {
  return counterValue(y, 1, storage::kMaxUsers);
}

// Bounded by the total as well: with x at 7 and y at 3 this gives 3.
int Setup::shownUser() const {
  return counterValue(x, 1, userTotal());
}

bool Setup::storeDisplay(int k, Storing why) {
  auto& users = settings_.users;
  // The password is handled before the other fields, so a refusal leaves user k unchanged in
  // settings_. An empty field means that the password already stored for this user stays.
  if (!password.text().empty()) {
    const bool tooLong = password.text().size() > storage::kMaxPasswordBytes;
    std::optional<std::string> stored;
    if (!tooLong) stored = storage::storePassword(password.text());
    if (!stored) {
      const std::string what =
          tooLong ? "The password of user " + std::to_string(k) + " is too long (at most " +
                        std::to_string(storage::kMaxPasswordBytes) + " bytes)."
                  : "The password of user " + std::to_string(k) + " could not be stored.";
      // While saving, the message must say that nothing was saved; while paging, it only asks for
      // another try.
      if (why == Storing::ForSaving) {
        refuseSave("Nothing was saved. " + what);
      } else {
        desktop().messageBox(what + " Please try again.", platform::kStyleStop, "Turnstile");
      }
      return false;
    }
    users.passwords[k] = std::move(*stored);
    password.setText("");  // stored: the typed password is kept nowhere
  }
  users.names[k] = username.text();
  users.fromTimes[k] = from.text();
  users.toTimes[k] = tot.text();
  return true;
}

void Setup::showUser(int k) {
  const auto& users = settings_.users;
  username.setText(users.names[k]);
  // The stored password is never shown. The blank field also keeps storeDisplay() from storing it
  // a second time.
  password.setText("");
  from.setText(users.fromTimes[k]);
  tot.setText(users.toTimes[k]);
}

void Setup::next_Click() {
  if (!perUserSelected()) return;
  const int n = shownUser();
  const int c = userTotal();
  if (n < c) {
    if (!storeDisplay(n)) return;
    x.setCaption(std::to_string(n + 1));
    showUser(n + 1);
    return;
  }
  // Checked before anything is stored or cleared, so at the limit the last user stays on display
  // as typed.
  if (c >= storage::kMaxUsers) {
    desktop().messageBox("No more users can be added: Turnstile holds at most 100 users.",
                         platform::kStyleInformation, "Turnstile");
    return;
  }
  // Past the last user a new one begins: with 3 users and the third shown, user 3 is stored and
  // both captions become "4". The new user reaches settings_ only at the next storeDisplay(), and
  // userCount is taken from y when saving.
  if (!storeDisplay(n)) return;
  x.setCaption(std::to_string(n + 1));
  username.setText("");
  password.setText("");
  from.setText("00:00");
  tot.setText("24:00");
  y.setCaption(std::to_string(c + 1));
}

void Setup::prev_Click() {
  if (x.caption() == "1" || !perUserSelected()) return;
  const int n = shownUser();
  // shownUser() can clamp other captions to 1 too, so the number is tested again; stepping below 1
  // would show slot 0, which is no user.
  if (n <= 1 || !storeDisplay(n)) return;
  x.setCaption(std::to_string(n - 1));
  showUser(n - 1);
}

}  // namespace setupwin
