// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mainwin/turnstile.h"
#include "platform/headless/headless_desktop.h"
#include "records/records.h"
#include "testing/temp_folder.h"

namespace mainwin::testing {

constexpr long long kMinute = 60000;

// A headless desktop on which a person may take time over a box; the records' warnings are
// kept beside it.
class SlowDesktop : public platform::HeadlessDesktop {
 public:
  using HeadlessDesktop::HeadlessDesktop;

  long long boxDelay = 0;    // ms the clock runs while a message box is open
  long long inputDelay = 0;  // likewise for an input box
  // The person switches the computer off instead of answering this many more boxes; the
  // clock running inside a box breaks the desktop's own count of repeated boxes.
  int boxesBeforePowerOff = -1;
  std::vector<std::string> warnings;

  void messageBox(std::string_view text, int style, std::string_view title) override {
    if (boxesBeforePowerOff == 0) throw platform::PowerOff{};
    if (boxesBeforePowerOff > 0) --boxesBeforePowerOff;
    if (boxDelay > 0) wait(boxDelay);
    HeadlessDesktop::messageBox(text, style, title);
  }
  std::optional<std::string> inputBox(std::string_view prompt, std::string_view title,
                                      bool masked) override {
    if (inputDelay > 0) wait(inputDelay);
    return HeadlessDesktop::inputBox(prompt, title, masked);
  }
};

// A fresh drive, a desktop on it and the main window, not yet loaded.
class Station : public ::testing::Test {
 protected:
  Station() : folder_("mainwin-test"), root_(folder_.path()) {
    std::filesystem::create_directories(root_ / "windows");
    desktop = std::make_unique<SlowDesktop>(transcript);
    desktop->setClock("03-14-1996", "09:15:00");
    records = std::make_unique<records::Records>(
        storage::Drive(root_),
        [this](std::string_view line) { desktop->warnings.emplace_back(line); });
  }
  ~Station() override {
    window.reset();
    records.reset();
    desktop.reset();
  }

  void put(const std::string& relative, const std::string& bytes) {
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }
  std::optional<std::string> contents(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  const std::filesystem::path& root() const { return root_; }

  // Creates the window and runs its load.
  mainwin::Turnstile& start() {
    EXPECT_TRUE(records->open().ok());
    window = std::make_unique<mainwin::Turnstile>(*desktop, *records);
    window->load();
    return *window;
  }

  // Runs what a person does until the computer is switched off; fails if it never is.
  void expectPowerOff(const std::function<void()>& action) {
    bool off = false;
    try {
      action();
    } catch (const platform::PowerOff&) {
      off = true;
    }
    EXPECT_TRUE(off) << "the computer stayed on";
  }

  std::ostringstream transcript;
  std::unique_ptr<SlowDesktop> desktop;
  std::unique_ptr<records::Records> records;
  std::unique_ptr<mainwin::Turnstile> window;

 private:
  testsupport::TempFolder folder_;
  std::filesystem::path root_;
};

// Settings files in the stored form of older versions: clear-text passwords.
inline const std::string kTwoUsers =
    "1.1,\"\\LOG.TXT\",1,\"ann\"\r\n2\r\n\"ann\",\"pw\",\"08:00@18:00\"\r\n"
    "\"bob\",\"\",\"00:00@24:00\"\r\n";
inline const std::string kOpenQuiet = "0.1,\"\\LOG.TXT\",1,\"boss\"\r\n\"08:00@18:00\",\"key\"\r\n";

}  // namespace mainwin::testing
