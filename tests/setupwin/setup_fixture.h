// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/headless/headless_desktop.h"
#include "records/records.h"
#include "setupwin/setup.h"
#include "testing/temp_folder.h"

namespace setupwin {

// gtest fixtures have a member named Setup, which hides the window class inside them.
using SetupWindow = Setup;

// A fresh drive in a temporary folder, the headless desktop on it, a stand-in for the main
// window and the setup window opened on demand.
class SetupTest : public ::testing::Test {
 public:  // the case tables act through these
  SetupTest()
      : folder_("setupwin"),
        root_(folder_.path()),
        desktop_(transcript_),
        records_(storage::Drive(root_),
                 [this](std::string_view line) { warnings_.emplace_back(line); }),
        main_(desktop_, "turnstile", "Turnstile", {0, 0, 6000, 4000}) {
    EXPECT_TRUE(records_.open().ok());
  }
  ~SetupTest() override { setup_.reset(); }

  std::filesystem::path settingsFile() const { return root_ / "windows" / "data.dat"; }

  void writeSettings(const std::string& bytes) const {
    std::ofstream(settingsFile(), std::ios::binary) << bytes;
  }
  std::optional<std::string> settingsBytes() const {
    std::ifstream in(settingsFile(), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // The lines of the settings file, without their CR LF.
  std::vector<std::string> settingsLines() const {
    std::vector<std::string> lines;
    std::string bytes = settingsBytes().value_or("");
    for (size_t at = 0; at < bytes.size();) {
      size_t end = bytes.find("\r\n", at);
      if (end == std::string::npos) end = bytes.size();
      lines.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }

  SetupWindow& open() {
    setup_ = std::make_unique<SetupWindow>(desktop_, main_, records_);
    setup_->load();
    return *setup_;
  }

  void click(platform::Control& control) { setup_->personClicks(control); }
  void type(platform::Control& control, std::string text) {
    setup_->personTypes(control, std::move(text));
  }
  // What the person sees: the user number on display and the count.
  std::string counter() const { return setup_->x.caption() + " of " + setup_->y.caption(); }

  std::string transcript() const { return transcript_.str(); }

  testsupport::TempFolder folder_;
  std::filesystem::path root_;
  std::ostringstream transcript_;
  platform::HeadlessDesktop desktop_;
  std::vector<std::string> warnings_;
  records::Records records_;
  platform::Window main_;
  std::unique_ptr<SetupWindow> setup_;
};

// What a case of a table does in the window before its checks.
using Act = std::function<void(SetupTest&, SetupWindow&)>;

// Three users, messages on; the middle one has a clear-text password from an older file.
inline const char* const kThreeUsers =
    "1,\"\\WINDOWS\\LOG.TXT\",10,\"ann\"\r\n"
    "3\r\n"
    "\"ann\",\"\",\"08:00@18:00\"\r\n"
    "\"bob\",\"old\",\"09:00@17:00\"\r\n"
    "\"cy\",\"\",\"00:00@24:00\"\r\n";

inline const char* const kOpenMode =
    "0,\"C:\\LOGS\\USE.TXT\",5,\"boss\"\r\n"
    "\"08:00@22:00\",\"secret\"\r\n";

}  // namespace setupwin
