// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/report_text.h"
#include "usage/utf8.h"

namespace tools {

namespace {

// Turns a finished Report into one HTML page, with its styles and SVG charts inside it, written
// piece by piece to a stream. writePage sets the order of the sections and hands the report to a
// function for each chart or table, which reads it without changing it. collectBars reduces the
// minutes per user and day to the stacked bars that dayChart draws, while heatMap averages the
// occupancy over the weekdays in the range. Names and raw log text are escaped on the way out, and
// long names are also cut to a display width. The lists appear in the order the report holds them,
// so Report::finish has to come first.
constexpr int kTopUsers = 5;
constexpr int kMostBars = 180;  // beyond it the bars are weeks
// Indexed by a top user's rank, so it needs at least kTopUsers entries.
constexpr const char* kColours[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f"};
constexpr const char* kOthersColour = "#bab0ac";
constexpr const char* kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Valid UTF-8 for HTML; the characters that show nothing yet change the text around them
// shown escaped (see usage::isHidden).
std::string htmlUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // i stands on the first byte of a character here, which holds because each longer character
      // is stepped over whole below.
      const std::size_t length = usage::utf8Length(text, i);
      const char32_t point = usage::codePoint(text, i, length);
      if (usage::isHidden(point)) {
        out += usage::escaped(point);
      } else {
        out.append(text, i, length);
      }
      // One less than the length, as the loop adds the last step itself.
      i += length - 1;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control bytes, tab and newline among them, become a visible replacement character
        // instead of going into the markup.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += "&#xFFFD;";
        } else {
          out += c;
        }
    }
  }
  return out;
}

// For bytes straight from a log: htmlUtf8 decodes without checking, so the text goes through
// asUtf8 first.
std::string html(std::string_view raw) {
  return htmlUtf8(asUtf8(raw));
}

// A name in a cell or a legend: a long one cut, so that the numbers beside it stay on the
// page, and whole in its tooltip.
std::string shownName(std::string_view raw, const char* element, const char* attributes = "") {
  const std::string text = asUtf8(raw);
  const std::string open = std::string("<") + element + attributes;
  const std::string close = std::string("</") + element + ">";
  if (columns(text) <= kNameColumns) return open + ">" + htmlUtf8(text) + close;
  // The name is cut before it is escaped; the other way round, the cut could fall inside an entity
  // such as &amp;.
  return open + " title=\"" + htmlUtf8(text) + "\">" + htmlUtf8(elided(text)) + close;
}

// A name in the chart's legend: in SVG a tooltip is a <title> inside the element.
std::string legendName(std::string_view raw) {
  const std::string text = asUtf8(raw);
  if (columns(text) <= kNameColumns) return htmlUtf8(text);
  return "<title>" + htmlUtf8(text) + "</title>" + htmlUtf8(elided(text));
}

// "1996-03-14 09:15" for people; the data keeps the ISO form with its T.
std::string shownMoment(std::string moment) {
  // Index 10 is the T after the ten characters of the date; a shorter text is left as it is.
  if (moment.size() > 10) moment[10] = ' ';
  return moment;
}

// Fixed decimals whatever the stream's own settings: number(3.14159, 2) gives "3.14".
std::string number(double value, int decimals = 0) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A round step for an axis that reaches `top`: 1, 2 or 5 times a power of ten.
double niceStep(double top, int ticks) {
  // Raising `top` to at least 1 keeps the logarithm below from seeing zero. For top 1300 and 5
  // ticks, rough is 260 and power 100; 100 and 200 are too small, so the step is 500.
  const double rough = std::max(top, 1.0) / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= rough) return m * power;
  }
  // Reached when rough is over five times the power: top 4000 gives rough 800, and a step of 1000.
  return 10 * power;
}

// The styles sit in the page itself, so it needs no second file. The class names here are those
// the functions below write, and the print rule asks that a section not be split across pages.
const char* style() {
  return "body{font-family:'DejaVu Sans',Verdana,sans-serif;color:#222;margin:2em auto;"
         "max-width:1000px;padding:0 1em;line-height:1.4}\n"
         "h1{font-size:1.6em;margin-bottom:.2em}h2{font-size:1.2em;margin:1.8em 0 .6em}\n"
         ".summary{color:#555;margin-top:0}\n"
         "table{border-collapse:collapse;font-size:.92em}\n"
         "th,td{padding:.3em .7em;border-bottom:1px solid #ddd;text-align:left;"
         "vertical-align:top}\n"
         "th{background:#f3f3f3}td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}\n"
         "tfoot td{font-weight:bold;border-top:2px solid #999}\n"
         "svg{display:block;max-width:100%;height:auto}svg text{font-family:inherit}\n"
         ".none{color:#777}code{font-size:.95em;white-space:pre-wrap;word-break:break-all}\n"
         "@media print{body{margin:0;max-width:none}section{break-inside:avoid}"
         "th{background:none}}\n";
}

// Writes seven cells in the order of groupTable's headings, for the rows and the footer alike, so
// a column added here needs its heading there.
void totalsCells(std::ostream& out, const Totals& t) {
  out << "<td class=\"n\">" << t.sessions << "</td><td class=\"n\">" << t.minutes
      << "</td><td class=\"n\">" << hoursText(t.minutes) << "</td><td class=\"n\">" << t.cutShort
      << "</td><td class=\"n\">" << t.neverClosed << "</td><td class=\"n\">" << t.unmatched
      << "</td><td class=\"n\">" << t.stillOpen << "</td>";
}

// `id` and `first` are written unescaped and must already be fit for markup; the group labels are
// escaped through shownName.
void groupTable(std::ostream& out, const char* id, const char* first,
                const std::vector<Group>& groups, const Totals& total) {
  out << "<table id=\"" << id << "\"><thead><tr><th>" << first
      << "</th><th class=\"n\">Sessions</th><th class=\"n\">Minutes</th><th class=\"n\">Hours"
         "</th><th class=\"n\">Cut short</th><th class=\"n\">Never closed</th>"
         "<th class=\"n\">Unmatched</th><th class=\"n\">Still open</th></tr></thead>\n<tbody>\n";
  for (const Group& g : groups) {
    out << "<tr>" << shownName(g.label, "td");
    totalsCells(out, g.totals);
    out << "</tr>\n";
  }
  out << "</tbody><tfoot><tr><td>Total</td>";
  totalsCells(out, total);
  out << "</tr></tfoot></table>\n";
}

// The series of a bar follow `names`: the top users by rank, then "others" if there are more
// users. top.size() is therefore the index of the others, and dayChart tells their colour by it.
struct Bars {
  std::vector<int> top;  // user numbers, most minutes first
  std::vector<std::string> names;
  bool weeks = false;
  usage::Day first = 0;
  int count = 0;
  std::vector<std::vector<std::int64_t>> minutes;  // [bar][series], the last series the others
};

Bars collectBars(const Report& report) {
  Bars bars;
  std::vector<Group> users = report.users();
  // Stable, so that users with equal minutes keep the order of users() and the same report gives
  // the same colours.
  std::stable_sort(users.begin(), users.end(), [](const Group& a, const Group& b) {
    return a.totals.minutes > b.totals.minutes;
  });
  for (const Group& u : users) {
    // The users are sorted, so the first without minutes means that the rest have none either.
    if (static_cast<int>(bars.top.size()) == kTopUsers || u.totals.minutes == 0) break;
    // Sorting has lost the users' positions, and dayMinutes() knows users by number, so the number
    // is looked up again by name.
    bars.top.push_back(report.userNumber(u.label));
    bars.names.push_back(u.label);
  }
  const bool others = users.size() > bars.top.size();
  if (others) bars.names.push_back("others");
  const usage::Day first = report.firstDay(), last = report.lastDay();
  // Counts the calendar days of the range, used or not: 180 days still give daily bars, 181 give
  // weeks.
  bars.weeks = last - first + 1 > kMostBars;
  bars.first = bars.weeks ? usage::mondayOf(first) : first;
  // Both ends are moved back to their Mondays, so part weeks get a bar too. A range of 181 days
  // from a Wednesday ends on a Monday 182 days after the first bar's Monday: 182 / 7 + 1 = 27
  // bars.
  bars.count = bars.weeks ? (usage::mondayOf(last) - bars.first) / 7 + 1 : last - first + 1;
  bars.minutes.assign(bars.count, std::vector<std::int64_t>(bars.names.size(), 0));
  for (const Report::DayMinutes& d : report.dayMinutes()) {
    if (d.day < first || d.day > last) continue;  // minutes that ran past the last day
    // The bar index counts from bars.first; the range check above keeps it from going negative or
    // past the last bar.
    const int bar = bars.weeks ? (usage::mondayOf(d.day) - bars.first) / 7 : d.day - bars.first;
    const auto at = std::find(bars.top.begin(), bars.top.end(), d.user);
    const std::size_t series =
        at != bars.top.end() ? static_cast<std::size_t>(at - bars.top.begin()) : bars.top.size();
    // A user outside the top gets the index just past it, which exists only when there is an
    // "others" series; the check keeps the index within the bar.
    if (series < bars.names.size()) bars.minutes[bar][series] += d.minutes;
  }
  return bars;
}

// Reverses the index made in collectBars: the bar's day, or the Monday that names its week.
std::string barLabel(const Bars& bars, int bar) {
  const usage::Day day = bars.first + (bars.weeks ? 7 * bar : bar);
  return bars.weeks ? usage::isoWeekText(day) : usage::isoDate(day);
}

void dayChart(std::ostream& out, const Report& report) {
  const Bars bars = collectBars(report);
  const int left = 64, right = 16, top = 16, plotHeight = 240, bottom = 64;
  // Three units a bar at the least: the plot grows beyond 880 from 294 bars on, which only weekly
  // bars can reach.
  const int plotWidth = std::max(880, bars.count * 3);
  const int width = left + plotWidth + right;
  const int legendTop = top + plotHeight + bottom;
  const int height = legendTop + 28;
  // The series are stacked, so the axis must hold the largest sum of a bar, not the largest single
  // value.
  std::int64_t highest = 0;
  for (const auto& bar : bars.minutes) {
    std::int64_t sum = 0;
    for (const std::int64_t m : bar) sum += m;
    highest = std::max(highest, sum);
  }
  const double step = niceStep(static_cast<double>(highest), 5);
  // Rounds up to a whole step: 1300 with step 500 gives 1500. With no minutes at all the step
  // itself is the top, so y never divides by zero.
  const double axisTop = std::max(step, std::ceil(static_cast<double>(highest) / step) * step);
  const double slot = static_cast<double>(plotWidth) / std::max(bars.count, 1);
  const double barWidth = std::max(1.0, slot * 0.78);
  // SVG's y grows downwards, so zero minutes lie at the plot's lower edge. With an axis top of
  // 1500, 750 minutes give 16 + 240 - 120 = 136.
  const auto y = [&](double minutes) { return top + plotHeight - minutes / axisTop * plotHeight; };

  out << "<svg id=\"day-chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
      << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " " << height
      << "\" role=\"img\" aria-label=\"Minutes per " << (bars.weeks ? "week" : "day") << "\">\n";
  // The half step of slack keeps the topmost line when repeated adding of a fractional step
  // overshoots a little.
  for (double v = 0; v <= axisTop + step / 2; v += step) {
    out << "<line x1=\"" << left << "\" x2=\"" << left + plotWidth << "\" y1=\"" << number(y(v), 1)
        << "\" y2=\"" << number(y(v), 1) << "\" stroke=\"" << (v == 0 ? "#888" : "#e4e4e4")
        << "\"/>\n<text x=\"" << left - 8 << "\" y=\"" << number(y(v) + 4, 1)
        << "\" text-anchor=\"end\" font-size=\"12\" fill=\"#555\">" << number(v) << "</text>\n";
  }
  out << "<text x=\"14\" y=\"" << top + plotHeight / 2 << "\" transform=\"rotate(-90 14 "
      << top + plotHeight / 2 << ")\" text-anchor=\"middle\" font-size=\"12\" fill=\"#555\">"
      << "minutes</text>\n";
  // Leaves at most twelve dates under the axis: 30 bars are labelled every 3rd, 180 every 15th.
  const int labelEvery = std::max(1, static_cast<int>(std::ceil(bars.count / 12.0)));
  for (int bar = 0; bar < bars.count; ++bar) {
    const double x = left + bar * slot + (slot - barWidth) / 2;
    // Minutes already stacked in this bar; each rectangle starts where the one before ended, so
    // the user with the most minutes overall is at the bottom.
    double base = 0;
    const std::string label = barLabel(bars, bar);
    for (std::size_t series = 0; series < bars.names.size(); ++series) {
      const std::int64_t m = bars.minutes[bar][series];
      if (m == 0) continue;
      const double value = static_cast<double>(m);
      // The data attributes carry the full name and the exact minutes, while the tooltip shows the
      // name cut.
      out << "<rect class=\"bar\" x=\"" << number(x, 2) << "\" y=\"" << number(y(base + value), 2)
          << "\" width=\"" << number(barWidth, 2) << "\" height=\""
          << number(y(base) - y(base + value), 2) << "\" fill=\""
          << (series < bars.top.size() ? kColours[series] : kOthersColour) << "\" data-"
          << (bars.weeks ? "week" : "day") << "=\"" << label << "\" data-user=\""
          << html(bars.names[series]) << "\" data-minutes=\"" << m << "\"><title>"
          << html(elided(asUtf8(bars.names[series]))) << ", " << label << ": " << m
          << " min</title></rect>\n";
      base += value;
    }
    if (bar % labelEvery == 0) {
      // The text ends at this point and is turned about it, so it runs down to the left from the
      // middle of its bar, into the space that `bottom` reserves.
      const double cx = left + bar * slot + slot / 2;
      const double ly = top + plotHeight + 14;
      out << "<text x=\"" << number(cx, 1) << "\" y=\"" << number(ly, 1)
          << "\" text-anchor=\"end\" font-size=\"11\" fill=\"#555\" transform=\"rotate(-40 "
          << number(cx, 1) << " " << number(ly, 1) << ")\">" << label << "</text>\n";
    }
  }
  double lx = left;
  for (std::size_t series = 0; series < bars.names.size(); ++series) {
    out << "<rect x=\"" << number(lx, 1) << "\" y=\"" << legendTop << "\" width=\"12\" "
        << "height=\"12\" fill=\"" << (series < bars.top.size() ? kColours[series] : kOthersColour)
        << "\"/><text x=\"" << number(lx + 17, 1) << "\" y=\"" << legendTop + 11
        << "\" font-size=\"12\">" << legendName(bars.names[series]) << "</text>\n";
    // SVG does not flow text, so the width is estimated from the columns, capped because
    // legendName cuts longer names. "others" moves on by 34 + 7.5 * 6 = 79.
    lx +=
        34 + 7.5 * static_cast<double>(std::min(columns(asUtf8(bars.names[series])), kNameColumns));
  }
  out << "</svg>\n";
}

// How many times each weekday occurs from `first` to `last`.
std::array<int, 7> weekdayCounts(usage::Day first, usage::Day last) {
  std::array<int, 7> counts{};
  if (last < first) return counts;
  const int days = last - first + 1;
  for (int& c : counts) c = days / 7;
  // The days beyond whole weeks fall on the weekdays that follow `first`: ten days from a Thursday
  // give each weekday one, and Thursday, Friday and Saturday a second.
  for (int i = 0; i < days % 7; ++i) ++counts[usage::weekdayOf(first + i)];
  return counts;
}

void heatMap(std::ostream& out, const Report& report) {
  const std::array<int, 7> counts = weekdayCounts(report.firstDay(), report.lastDay());
  double values[7][24] = {};
  double highest = 0;
  for (int w = 0; w < 7; ++w) {
    for (int h = 0; h < 24; ++h) {
      // Station-minutes over the minutes that hour had in the range: 360 on Mondays at 09, over
      // four Mondays, is 360 / 240 = 1.5 stations. Days without sessions count in the divisor, and
      // a weekday outside the range gives 0 instead of a division by zero.
      values[w][h] = counts[w] ? report.occupancy()[w][h] / (60.0 * counts[w]) : 0;
      highest = std::max(highest, values[w][h]);
    }
  }
  const int left = 48, top = 22, cellW = 38, cellH = 30;
  const int width = left + 24 * cellW + 8, height = top + 7 * cellH + 34;
  out << "<svg id=\"heat-map\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
      << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " " << height
      << "\" role=\"img\" aria-label=\"Stations in use by weekday and hour\">\n";
  for (int h = 0; h < 24; ++h) {
    out << "<text x=\"" << left + h * cellW + cellW / 2 << "\" y=\"" << top - 7
        << "\" text-anchor=\"middle\" font-size=\"11\" fill=\"#555\">" << (h < 10 ? "0" : "") << h
        << "</text>\n";
  }
  for (int w = 0; w < 7; ++w) {
    // y places the text's baseline, so the extra 4 brings the letters to the middle of the row.
    out << "<text x=\"" << left - 8 << "\" y=\"" << top + w * cellH + cellH / 2 + 4
        << "\" text-anchor=\"end\" font-size=\"12\" fill=\"#555\">" << kWeekdays[w] << "</text>\n";
    for (int h = 0; h < 24; ++h) {
      const double v = values[w][h];
      // Shades are relative to this report's busiest cell, so colours of two reports cannot be
      // compared; with nothing used, each cell gets the palest.
      const double share = highest > 0 ? v / highest : 0;
      // From near white to the bars' blue.
      const int r = static_cast<int>(std::lround(247 - share * (247 - 0x2b)));
      const int g = static_cast<int>(std::lround(248 - share * (248 - 0x5a)));
      const int b = static_cast<int>(std::lround(250 - share * (250 - 0x8c)));
      // With share from 0 to 1 each channel fits two hex digits, so "#rrggbb" and its terminator
      // fill the eight bytes exactly. A share of 0.5 gives 145, 169, 195, or "#91a9c3".
      char fill[8];
      std::snprintf(fill, sizeof fill, "#%02x%02x%02x", r, g, b);
      const int x = left + h * cellW, yy = top + w * cellH;
      out << "<rect class=\"cell\" x=\"" << x << "\" y=\"" << yy << "\" width=\"" << cellW - 2
          << "\" height=\"" << cellH - 2 << "\" fill=\"" << fill << "\" data-weekday=\"" << w
          << "\" data-hour=\"" << h << "\" data-stations=\"" << number(v, 3) << "\"><title>"
          << kWeekdays[w] << " " << (h < 10 ? "0" : "") << h << ":00: " << number(v, 2)
          << " stations in use on average</title></rect>\n";
      // Anything smaller would print as "0.0", so the cell stays blank; its tooltip still has the
      // value.
      if (v >= 0.05) {
        out << "<text x=\"" << x + (cellW - 2) / 2 << "\" y=\"" << yy + cellH / 2 + 3
            << "\" text-anchor=\"middle\" font-size=\"10\" fill=\""
            << (share > 0.55 ? "#fff" : "#333") << "\">" << number(v, 1) << "</text>\n";
      }
    }
  }
  out << "<text x=\"" << left << "\" y=\"" << height - 8 << "\" font-size=\"11\" fill=\"#555\">"
      << "Average number of stations in use in each hour, over "
      << report.lastDay() - report.firstDay() + 1 << " days</text>\n";
  out << "</svg>\n";
}

void flaggedTable(std::ostream& out, const Report& report) {
  const auto& flagged = report.flagged();
  if (flagged.empty()) {
    out << "<p class=\"none\">No flagged sessions.</p>\n";
    return;
  }
  out << "<table id=\"flagged-sessions\"><thead><tr><th>Station</th><th>User</th><th>Flag</th>"
         "<th>Log-in</th><th>Close</th><th class=\"n\">Minutes</th><th class=\"n\">Lines</th>"
         "</tr></thead>\n<tbody>\n";
  for (const Flagged& f : flagged) {
    const usage::Session& s = f.session;
    out << "<tr><td>" << html(report.stations()[f.station].label) << "</td>"
        << shownName(f.name, "td") << "<td>" << flagsText(s.flags) << "</td><td>"
        << (s.hasStart ? shownMoment(startText(s)) : "&#8212;") << "</td><td>"
        << (s.hasEnd ? shownMoment(endText(s)) : "&#8212;") << "</td><td class=\"n\">" << s.minutes
        << "</td><td class=\"n\">"
        << (s.hasStart ? std::to_string(s.startLine) : std::string("&#8212;")) << ", "
        << (s.hasEnd ? std::to_string(s.endLine) : std::string("&#8212;")) << "</td></tr>\n";
  }
  out << "</tbody></table>\n";
  // The report keeps a limited number of sessions and counts the rest, so the table alone may not
  // be the whole list.
  if (report.flaggedNotListed() > 0) {
    out << "<p>And " << report.flaggedNotListed() << " more flagged sessions.</p>\n";
  }
}

void unreadableTable(std::ostream& out, const Report& report) {
  const auto& lines = report.unreadableLines();
  // This function writes its own section and heading, unlike flaggedTable, so that nothing of them
  // appears when every line was readable.
  if (lines.empty()) return;
  out << "<section id=\"unreadable\"><h2>Unreadable lines</h2>\n<table><thead><tr>"
         "<th>Station</th><th class=\"n\">Line</th><th>Text</th></tr></thead>\n<tbody>\n";
  for (const Unreadable& u : lines) {
    // The text is an excerpt measured in bytes and may end inside a character, hence html and not
    // htmlUtf8. The ellipsis is added after escaping, as it is markup itself.
    out << "<tr><td>" << html(report.stations()[u.station].label) << "</td><td class=\"n\">"
        << u.line << "</td><td><code>" << html(u.text) << (u.cut ? "&#8230;" : "")
        << "</code></td></tr>\n";
  }
  out << "</tbody></table>\n";
  if (report.unreadableNotListed() > 0) {
    out << "<p>And " << report.unreadableNotListed() << " more unreadable lines.</p>\n";
  }
  out << "</section>\n";
}

}  // namespace

void writePage(const Report& report, std::ostream& out) {
  const std::string range =
      report.hasDays() || report.from() || report.to()
          ? usage::isoDate(report.firstDay()) + " to " + usage::isoDate(report.lastDay())
          : std::string("no sessions");
  const std::size_t stations = report.stations().size();
  const Totals& total = report.total();
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>Turnstile usage, " << range << "</title>\n<style>\n"
      << style() << "</style>\n</head>\n<body>\n<h1>Turnstile usage</h1>\n<p class=\"summary\">"
      << range << " &#183; " << stations << (stations == 1 ? " station" : " stations") << " &#183; "
      << total.sessions << (total.sessions == 1 ? " session" : " sessions") << " &#183; "
      << hoursText(total.minutes) << " hours used</p>\n";
  // hasDays looks at the days recorded, not those asked for: a range given at both ends but
  // without sessions still shows its dates above, yet no charts.
  if (report.hasDays()) {
    // The same test as in collectBars; the two must agree, or the heading would name weeks over
    // daily bars.
    const bool weeks = report.lastDay() - report.firstDay() + 1 > kMostBars;
    out << "<section id=\"per-day\"><h2>Minutes per " << (weeks ? "week" : "day")
        << ", for the top users</h2>\n";
    dayChart(out, report);
    out << "</section>\n<section id=\"occupancy\"><h2>Stations in use, by weekday and hour</h2>\n";
    heatMap(out, report);
    out << "</section>\n";
  }
  out << "<section id=\"users\"><h2>Per user</h2>\n";
  groupTable(out, "user-table", "User", report.users(), total);
  out << "</section>\n";
  // Grouped by user, this table would repeat the one just written.
  if (report.by() != GroupBy::user) {
    // Copied into a string because groupTable takes a null-terminated text, which a string_view
    // does not promise.
    const std::string title(groupTitle(report.by()));
    out << "<section id=\"groups\"><h2>Per " << groupByName(report.by()) << "</h2>\n";
    groupTable(out, "group-table", title.c_str(), report.groups(), total);
    out << "</section>\n";
  }
  out << "<section id=\"flagged\"><h2>Flagged sessions</h2>\n";
  flaggedTable(out, report);
  out << "</section>\n";
  unreadableTable(out, report);
  out << "</body>\n</html>\n";
}

}  // namespace tools
