// SPDX-License-Identifier: GPL-3.0-or-later
// The report's page in a real browser: headless Chromium draws it and serialises its DOM, and
// the page's SVG is parsed as XML and its figures checked against the report's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <QXmlStreamReader>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "testing/temp_folder.h"
#include "tools/report.h"
#include "tools/report_page.h"
#include "usage/log_reader.h"

namespace fs = std::filesystem;

namespace tools {
namespace {

std::string chromium() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return name;
  }
  return "";
}

// The fixture's three stations, as the program reads them.
void readFixture(Report& report) {
  for (const char* name : {"station-a.log", "station-b.log", "station-c.log"}) {
    usage::LogFile file;
    ASSERT_TRUE(file.open(fs::path(FIXTURE) / name).ok()) << name;
    readStation(report, name, file.bytes());
  }
  report.finish();
}

struct Svg {
  bool wellFormed = false;
  std::string error;
  std::map<std::string, double> barMinutes;  // by user
  int bars = 0;
  std::map<std::pair<int, int>, double> cells;  // weekday and hour to stations in use
};

// Every <svg> element of the page, parsed as XML on its own.
Svg parseSvg(const std::string& page) {
  Svg svg;
  svg.wellFormed = true;
  std::size_t at = 0;
  while ((at = page.find("<svg", at)) != std::string::npos) {
    const std::size_t end = page.find("</svg>", at);
    if (end == std::string::npos) {
      svg.wellFormed = false;
      svg.error = "an <svg> that is never closed";
      return svg;
    }
    const std::string element = page.substr(at, end + 6 - at);
    QXmlStreamReader xml(QString::fromStdString(element));
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("rect"))
        continue;
      const auto attributes = xml.attributes();
      const QString kind = attributes.value("class").toString();
      if (kind == "bar") {
        ++svg.bars;
        svg.barMinutes[attributes.value("data-user").toString().toStdString()] +=
            attributes.value("data-minutes").toDouble();
      } else if (kind == "cell") {
        svg.cells[{attributes.value("data-weekday").toInt(),
                   attributes.value("data-hour").toInt()}] =
            attributes.value("data-stations").toDouble();
      }
    }
    if (xml.hasError()) {
      svg.wellFormed = false;
      svg.error = xml.errorString().toStdString();
      return svg;
    }
    at = end;
  }
  return svg;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pixels within a small distance of `colour`.
int pixelsNear(const QImage& image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) <
          12)
        ++count;
    }
  }
  return count;
}

TEST(ReportPage, ItsSvgHoldsTheReportsFigures) {
  Report report(GroupBy::user, std::nullopt, std::nullopt);
  readFixture(report);
  std::ostringstream page;
  writePage(report, page);
  const Svg svg = parseSvg(page.str());
  ASSERT_TRUE(svg.wellFormed) << svg.error;

  // The bars add up to each top user's minutes, the rest to the others.
  double barTotal = 0;
  for (const auto& [user, minutes] : svg.barMinutes) barTotal += minutes;
  EXPECT_EQ(barTotal, report.total().minutes);
  EXPECT_EQ(svg.barMinutes.at("(open)"), 1575);
  EXPECT_EQ(svg.barMinutes.at("ann"), 380);
  EXPECT_EQ(svg.barMinutes.at("others"), 80 + 120 + 45);  // past the top five

  // 7 x 24 cells; Monday 03-11 08:00 to 09:00 had one station in use, 09:00 to 10:00 the
  // open station, ann from 09:15 and nobody else; the range holds one Monday.
  ASSERT_EQ(svg.cells.size(), 168u);
  EXPECT_DOUBLE_EQ(svg.cells.at({0, 8}), 1.0);
  EXPECT_DOUBLE_EQ(svg.cells.at({0, 9}), 1.75);
  EXPECT_DOUBLE_EQ(svg.cells.at({6, 3}), 0.0);
  double stationMinutes = 0;
  for (const auto& [slot, stations] : svg.cells) stationMinutes += stations * 60;
  EXPECT_NEAR(stationMinutes, report.total().minutes, 0.5);

  // Self-contained: nothing is fetched and nothing runs.
  for (const char* outside : {"<script", "src=", "href=", "@import", "url("}) {
    EXPECT_EQ(page.str().find(outside), std::string::npos) << outside;
  }
}

TEST(ReportPage, LooksRightInHeadlessChromium) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup-deps installs it)";
  testsupport::TempFolder dir("report-page");
  Report report(GroupBy::user, std::nullopt, std::nullopt);
  readFixture(report);
  const fs::path html = dir / "report.html";
  {
    std::ofstream file(html, std::ios::binary);
    writePage(report, file);
  }
  // The screenshot stays in the build folder, to be looked at.
  const fs::path shot = fs::path(SHOT_FOLDER) / "report-page.png";
  fs::remove(shot);
  std::string flags =
      " --headless --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --disable-dev-shm-usage --hide-scrollbars --user-data-dir=" +
      (dir / "profile").string();
  if (::geteuid() == 0) flags += " --no-sandbox";
  const std::string url = " file://" + html.string();
  const std::string quiet = " >" + (dir / "chromium.log").string() + " 2>&1";
  const std::string timeout = "timeout -k 5 90 ";

  const std::string screenshot = timeout + browser + flags + " --window-size=1100,2000" +
                                 " --screenshot=" + shot.string() + url + quiet;
  ASSERT_EQ(std::system(screenshot.c_str()), 0) << readAll(dir / "chromium.log");
  QImage image(QString::fromStdString(shot.string()));
  ASSERT_FALSE(image.isNull()) << "no screenshot: " << readAll(dir / "chromium.log");
  EXPECT_EQ(image.width(), 1100);
  // The bars of the top user and the heat map's fullest cells are drawn.
  EXPECT_GT(pixelsNear(image, QColor(0x4e, 0x79, 0xa7)), 2000);
  EXPECT_GT(pixelsNear(image, QColor(0x2b, 0x5a, 0x8c)), 500);
  EXPECT_GT(pixelsNear(image, QColor(0xf2, 0x8e, 0x2b)), 300);

  // The DOM as the browser built it holds the SVG's elements where the page put them.
  const fs::path dom = dir / "dom.html";
  const std::string dump = timeout + browser + flags + " --dump-dom" + url + " >" + dom.string() +
                           " 2>" + (dir / "chromium.log").string();
  ASSERT_EQ(std::system(dump.c_str()), 0) << readAll(dir / "chromium.log");
  const Svg seen = parseSvg(readAll(dom));
  ASSERT_TRUE(seen.wellFormed) << seen.error;
  std::ostringstream page;
  writePage(report, page);
  const Svg written = parseSvg(page.str());
  EXPECT_EQ(seen.bars, written.bars);
  EXPECT_EQ(seen.barMinutes, written.barMinutes);
  EXPECT_EQ(seen.cells.size(), 168u);
}

}  // namespace
}  // namespace tools
