// SPDX-License-Identifier: GPL-3.0-or-later
// The settings writer on any values: it refuses exactly the values a file cannot hold, and
// whatever it writes both readers read back as it was handed over.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "check.h"
#include "storage/settings_file.h"
#include "storage/text_form.h"

namespace {

using storage::Settings;

// Leans towards values where a count or a mode may change meaning: 0, .1, 1, 1.1, NaN, the
// infinities, and whole and half numbers around 0 to 100. Two of the ten choices take any finite
// double. Once the input is used up the choice falls to the first case, so the number is 0.
double anyNumber(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return 0;
    case 1:
      return .1;
    case 2:
      return 1;
    case 3:
      return 1.1;
    case 4:
      return std::numeric_limits<double>::quiet_NaN();
    case 5:
      return in.ConsumeBool() ? INFINITY : -INFINITY;
    case 6:
      return in.ConsumeIntegralInRange(-3, 103);
    case 7:
      return in.ConsumeIntegralInRange(-3, 103) + .5;
    default:
      return in.ConsumeFloatingPoint<double>();
  }
}

// Passwords in the stored form only: a clear-text one would be hashed, tens of ms each.
std::string anyPassword(FuzzedDataProvider& in) {
  // With no input left ConsumeBool gives false, so the password is then the bare prefix and not
  // the empty one.
  if (in.ConsumeBool()) return "";
  return "$y$" + in.ConsumeRandomLengthString(40);
}

// What a number reads back as: the file has no NaN, infinity or negative zero.
double written(double value) {
  if (std::isnan(value)) return 0;
  if (std::isinf(value)) return value > 0 ? DBL_MAX : -DBL_MAX;
  return value + 0.0;
}

// Predicts the writer's answer from the fields that count in the given mode. In open mode these
// are the hours in slot 0 and the supervisor's password; in per-user mode they are slots 1 to
// `users`, and a quote in superPass is no ground for refusal.
bool storable(const Settings& s, int users) {
  auto ok = [](const std::string& v) { return !storage::holdsLineBreakOrQuote(v); };
  if (!ok(s.logPath) || !ok(s.superName)) return false;
  if (!storage::perUserForSetup(s.mode))
    return ok(s.users.fromTimes[0]) && ok(s.users.toTimes[0]) && ok(s.superPass);
  for (int i = 1; i <= users; ++i) {
    if (!ok(s.users.names[i]) || !ok(s.users.passwords[i]) || !ok(s.users.fromTimes[i]) ||
        !ok(s.users.toTimes[i]))
      return false;
  }
  return true;
}

// Cuts a count to whole table slots: .5 gives 0, 2.5 gives 2. The negated test also sends NaN to
// 0, and both bounds come before the cast, which is undefined for a double outside the range of
// int.
int usersWritten(double count) {
  if (!(count >= 1)) return 0;
  return count >= storage::kMaxUsers ? storage::kMaxUsers : static_cast<int>(count);
}

// Hours are compared only when both times have five characters; a pair such as "08:00" and "9:00"
// passes whatever was read.
bool hoursReadBack(const Settings& read, const Settings& s, int i) {
  if (s.users.fromTimes[i].size() != 5 || s.users.toTimes[i].size() != 5) return true;
  return read.users.fromTimes[i] == s.users.fromTimes[i] &&
         read.users.toTimes[i] == s.users.toTimes[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Settings s;
  // Each draw uses up input, so a change in the order of these draws gives saved inputs another
  // meaning.
  s.mode = anyNumber(in);
  s.saveEvery = anyNumber(in);
  s.userCount = anyNumber(in);
  s.logPath = in.ConsumeRandomLengthString(64);
  s.superName = in.ConsumeRandomLengthString(16);
  s.superPass = anyPassword(in);
  s.users.fromTimes[0] = in.ConsumeRandomLengthString(8);
  s.users.toTimes[0] = in.ConsumeRandomLengthString(8);
  const int users = usersWritten(s.userCount);
  // Users past the end of the input keep their default fields but still count in `users`, so they
  // are checked below like the others.
  for (int i = 1; i <= users && in.remaining_bytes() > 0; ++i) {
    s.users.names[i] = in.ConsumeRandomLengthString(16);
    s.users.passwords[i] = anyPassword(in);
    s.users.fromTimes[i] = in.ConsumeRandomLengthString(8);
    s.users.toTimes[i] = in.ConsumeRandomLengthString(8);
  }

  const storage::Encoding encoding = storage::encodeSettings(s);
  check(encoding.status.ok() == storable(s, users),
        "the writer refuses exactly what cannot be stored");
  // Exactly one of the two holds: success with no bad value, or a refusal with one.
  check(encoding.status.ok() != encoding.bad.has_value(), "a refusal names the value");
  if (!encoding.status.ok()) return 0;

  const storage::SetupReading setup = storage::decodeForSetup(encoding.bytes);
  check(setup.complete, "the setup window reads what was written, whole");
  const Settings& r = setup.settings;
  check(r.mode == written(s.mode) && r.saveEvery == written(s.saveEvery), "the numbers read back");
  check(r.logPath == s.logPath && r.superName == s.superName, "the texts read back");
  // Compared with the original mode and not with written(): replacing NaN by 0 or an infinity by
  // DBL_MAX must not move the file to another protection mode.
  check(storage::perUserForSetup(r.mode) == storage::perUserForSetup(s.mode),
        "the protection mode reads back");
  check(storage::messagesForSetup(r.mode) == storage::messagesForSetup(s.mode) &&
            storage::messagesForMain(r.mode) == storage::messagesForMain(s.mode),
        "the messages setting reads back");
  if (!storage::perUserForSetup(s.mode)) {
    check(r.superPass == s.superPass, "the supervisor's password reads back");
    check(hoursReadBack(r, s, 0), "the open-mode hours read back");
  } else {
    // A count in range keeps its fraction, so 2.5 reads back as 2.5 although two users are
    // compared. Outside it the clamped number is expected: -3 and NaN give 0.
    const bool fits = s.userCount >= 0 && s.userCount <= storage::kMaxUsers;
    check(r.userCount == (fits ? s.userCount : users), "the user count reads back");
    for (int i = 1; i <= users; ++i) {
      check(r.users.names[i] == s.users.names[i], "a user's name reads back");
      check(r.users.passwords[i] == s.users.passwords[i], "a user's password reads back");
      check(hoursReadBack(r, s, i), "a user's hours read back");
    }
  }
  // The main window reads the same file as per-user only for modes from 1 to below 2.
  const auto main = storage::decodeForMain(encoding.bytes);
  // Only the success of the main window's reading is checked, not its values, and nothing is asked
  // for modes of 2 or more.
  if (encoding.bytes.size() >= 5 && !(r.mode >= 2)) {
    check(main.has_value(), "the main window reads what was written");
  }
  return 0;
}
