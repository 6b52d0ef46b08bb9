// SPDX-License-Identifier: GPL-3.0-or-later
#include <optional>
#include <string>

#include "station.h"
#include "storage/password.h"

namespace mainwin::testing {
namespace {

using PasswordFormTest = Station;

// Every stored form of a password, typed right and wrong, at the log-in and at the
// supervisor's prompt.
struct FormCase {
  const char* name;
  std::string stored;  // as the settings file holds it
  std::string typed;
  // Expected at both places: true means logged in or the setup window opened, false means a
  // power-off at the log-in or a denial at the prompt.
  bool admitted;
};

std::string hashed(const std::string& typed) {
  std::optional<std::string> stored = storage::storePassword(typed);
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. If
  // hashing fails, the test is already marked as failed and goes on with an empty stored password.
  EXPECT_TRUE(stored.has_value());
  return stored.value_or("");
}

std::vector<FormCase> formCases() {
  // Hashed once and shared, so that the case typing the stored text uses exactly what stands in
  // the settings file. That text must be refused, or reading the file would be enough to log in.
  const std::string hash = hashed("Open Sesame");
  return {
      {"clear text, typed exactly", "Open Sesame", "Open Sesame", true},
      {"clear text, other case", "Open Sesame", "open sesame", false},
      {"hashed, typed exactly", hash, "Open Sesame", true},
      {"hashed, its stored text typed", hash, hash, false},
      {"hashed, a trailing space", hash, "Open Sesame ", false},
      {"empty, typed empty", "", "", true},
      {"empty, something typed", "", "x", false},
  };
}

TEST_F(PasswordFormTest, LogInChecksEveryStoredForm) {
  for (const FormCase& c : formCases()) {
    SCOPED_TRACE(c.name);
    window.reset();
    std::filesystem::remove(root() / "windows" / "auto.dat");
    put("windows/data.dat",
        "1.1,\"\\LOG.TXT\",10,\"\"\r\n1\r\n\"ann\",\"" + c.stored + "\",\"00:00@24:00\"\r\n");
    Turnstile& station = start();
    station.personTypes(station.Namebox, "ann");
    station.personTypes(station.password, c.typed);
    if (c.admitted) {
      station.personClicks(station.ok);
      EXPECT_EQ(station.passstatus.caption(), "Logged In: 09:15");
    } else {
      // A wrong password at the log-in ends in a power-off, so the click is wrapped to expect one,
      // and no entry may have been opened.
      expectPowerOff([&] { station.personClicks(station.ok); });
      EXPECT_FALSE(contents("windows/auto.dat"));
    }
  }
}

TEST_F(PasswordFormTest, SupervisorPromptChecksEveryStoredForm) {
  for (const FormCase& c : formCases()) {
    SCOPED_TRACE(c.name);
    window.reset();
    // Cleared for each case, since a denial left from the case before would be found again in an
    // admitted one.
    transcript.str("");
    put("windows/data.dat",
        ".1,\"\\LOG.TXT\",10,\"boss\"\r\n\"00:00@24:00\",\"" + c.stored + "\"\r\n");
    Turnstile& station = start();
    station.restore();
    // Answers are taken in the order queued: the supervisor's name first, then the password.
    desktop->queueAnswer("boss");
    desktop->queueAnswer(c.typed);
    station.personClicks(station.supervise);
    EXPECT_EQ(station.setupWindow() != nullptr, c.admitted);
    const bool refused =
        transcript.str().find("\"Incorrect password - Access denied.\"") != std::string::npos;
    EXPECT_EQ(refused, !c.admitted) << transcript.str();
    // An empty text would be found in any transcript and "x" could match by chance, so only the
    // longer passwords are looked for, admitted or not.
    if (c.typed.size() > 4) {  // shorter texts stand in the transcript's own words
      EXPECT_EQ(transcript.str().find(c.typed), std::string::npos) << "the typed password shows";
    }
  }
}

}  // namespace
}  // namespace mainwin::testing
