// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>

#include "platform/desktop.h"
#include "records/records.h"
#include "setupwin/setup.h"
#include "storage/text_form.h"

namespace setupwin {

namespace {

// Fills the setup window as it opens. Form_Load() builds the lists of hours and minutes, tells of
// usage lines still waiting for the log, then reads the settings and shows them in one of two
// ways: the first user with the user count, or the hours shared by everyone. The captions of x and
// y are set on each path, because paging and saving read the position and the total back from
// them.
std::string wholeHour(int hour) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:00", hour);
  return text;
}

}  // namespace

void Setup::Form_Load() {
  for (platform::Control* list : {&from, &tot}) {
    // Both ends are included, 25 entries from "00:00" to "24:00", so that a range can run to the
    // end of the day.
    for (int hour = 0; hour <= 24; ++hour) list->addItem(wholeHour(hour));
  }
  for (const char* minutes : {"1", "2", "5", "10", "15", "30", "60"}) savetime.addItem(minutes);

  tellWaitingLines();

  // A file that cannot be read is like a missing one: the window opens as created.
  storage::SetupReading reading = records_.settingsForSetup();
  // Taken over even when the reading is incomplete: gatherSettings() starts from a copy of
  // settings_, so what could be read is carried into the next save.
  settings_ = std::move(reading.settings);

  if (reading.complete && storage::perUserForSetup(settings_.mode)) {
    showUser(1);
    fillGeneralFields();
    x.setCaption("1");
    y.setCaption(storage::numberText(settings_.userCount));
    return;
  }
  if (reading.complete) {
    // Slot 0 of the users holds the hours that apply when there are no separate users; users
    // themselves are numbered from 1.
    from.setText(settings_.users.fromTimes[0]);
    tot.setText(settings_.users.toTimes[0]);
    fillGeneralFields();
    Label2_Click();
  }
  x.setCaption("1");
  y.setCaption("1");
}

// The supervisor is the one who can mend a log that cannot take its lines: told of them here.
void Setup::tellWaitingLines() {
  const records::Records::Waiting waiting = records_.waiting();
  if (waiting.lines == 0) return;
  const bool one = waiting.lines == 1;
  const std::string count =
      one ? "1 usage line waits" : std::to_string(waiting.lines) + " usage lines wait";
  const std::string them = one ? "it" : "them";
  desktop().messageBox(count + " on this station for the log, which " +
                           (waiting.why.empty() ? "has not taken " + them + " yet"
                                                : "cannot take " + them + ": " + waiting.why) +
                           ".\n" + (one ? "It goes" : "They go") +
                           " to the log, in order, at its first append that succeeds.",
                       platform::kStyleExclamation, "Usage lines waiting");
}

void Setup::fillGeneralFields() {
  loclog.setText(settings_.logPath);
  savetime.setText(storage::numberText(settings_.saveEvery));
  supername.setText(settings_.superName);
  // The box is only ever cleared here; otherwise it keeps the state it was created with.
  if (!storage::messagesForSetup(settings_.mode)) messages.setValue(false);
}

}  // namespace setupwin
