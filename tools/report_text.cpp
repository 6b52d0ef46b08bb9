// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/report_text.h"

#include "usage/utf8.h"

#include <cstdio>
#include <vector>

namespace tools {

namespace {

// Turns a finished Report into a terminal table, CSV or JSON on a stream the caller supplies. Each
// writer walks the report's groups and adds the lists its form carries, while small helpers turn
// names, flags, minutes and moments into text. Log text takes a different road in each form: shown
// and then elided for group names in the table, csvField in CSV, jsonString in JSON. Flagged
// sessions and unreadable lines name their station by its index in report.stations(), so the
// writers look the label up there. Nothing is kept between calls.
struct Column {
  std::string_view title;
  bool number;
};

// Makes one table row. The number and order of cells must match `header` in writeTable, which
// sizes the widths and picks the alignment by index. The minutes appear twice, as a plain count
// and as hours: 310 gives "310" and "5:10".
std::vector<std::string> cells(const std::string& first, const Totals& t) {
  return {first,
          std::to_string(t.sessions),
          std::to_string(t.minutes),
          hoursText(t.minutes),
          std::to_string(t.cutShort),
          std::to_string(t.neverClosed),
          std::to_string(t.unmatched),
          std::to_string(t.stillOpen)};
}

std::string csvField(std::string_view raw, CsvCells cells) {
  std::string text(raw);
  // The guard comes before the quoting, so that the apostrophe lands inside the quotes and stays
  // the first character of the field's value: =1,2 becomes "'=1,2".
  if (cells == CsvCells::guarded && !text.empty() &&
      std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) {
    text.insert(0, 1, '\'');
  }
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string field = "\"";
  for (const char c : text) {
    // A quote inside a quoted field is doubled: a"b is written as "a""b".
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

std::string jsonString(std::string_view raw) {
  // Converted first, because the loop below copies bytes from 0x80 up as they are and the document
  // must be valid UTF-8.
  const std::string text = asUtf8(raw);
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the `< 0x20` test
    // as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

void jsonTotals(std::ostream& out, const Totals& t) {
  out << "\"sessions\": " << t.sessions << ", \"minutes\": " << t.minutes
      << ", \"cut_short\": " << t.cutShort << ", \"never_closed\": " << t.neverClosed
      << ", \"unmatched\": " << t.unmatched << ", \"still_open\": " << t.stillOpen;
}

std::string jsonDay(std::optional<usage::Day> day) {
  return day ? "\"" + usage::isoDate(*day) + "\"" : "null";
}

// Takes the result of startText or endText, where empty means unknown and becomes null. The text
// is not escaped, so it must not be log text.
std::string jsonMoment(const std::string& text) {
  return text.empty() ? "null" : "\"" + text + "\"";
}

// Sets the order in which flags are listed, in the JSON and in flagsText alike. A flag left out of
// this array is printed by neither.
constexpr unsigned kFlagOrder[] = {usage::kUnmatched, usage::kNeverClosed, usage::kStillOpen,
                                   usage::kCutShort};

std::string jsonFlags(unsigned flags) {
  std::string list;
  for (const unsigned flag : kFlagOrder) {
    if (!(flags & flag)) continue;
    if (!list.empty()) list += ", ";
    list += "\"" + std::string(usage::flagName(flag)) + "\"";
  }
  return list;
}

}  // namespace

std::string asUtf8(std::string_view text) {
  return usage::asUtf8(text);
}

std::string shown(std::string_view raw) {
  const std::string text = asUtf8(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Steps by whole code points, since isHidden judges a character and not a byte. The text must
    // be valid UTF-8 by now, which asUtf8 has seen to.
    const std::size_t length = usage::utf8Length(text, i);
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      out += escape;
    } else if (const char32_t c = usage::codePoint(text, i, length); usage::isHidden(c)) {
      out += usage::escaped(c);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string elided(std::string_view utf8, std::size_t most) {
  if (columns(utf8) <= most) return std::string(utf8);
  std::size_t end = 0;
  // Keeps `most` - 1 characters and leaves the last place for the ellipsis: "abcdef" cut to 4
  // keeps "abc" and ends as "abc…".
  for (std::size_t kept = 0; kept + 1 < most; ++kept) {
    // Moves past one lead byte and then its continuation bytes (10xxxxxx), so the cut never falls
    // inside a character: "é" moves `end` by 2.
    do {
      ++end;
    } while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xc0) == 0x80);
  }
  return std::string(utf8.substr(0, end)) + "\u2026";
}

std::size_t columns(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) {
    // Counts the bytes that begin a character: "é" is two bytes, but only the first is counted.
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++count;
  }
  return count;
}

std::string flagsText(unsigned flags) {
  std::string list;
  for (const unsigned flag : kFlagOrder) {
    if (!(flags & flag)) continue;
    if (!list.empty()) list += ", ";
    list += usage::flagName(flag);
  }
  return list;
}

std::string hoursText(std::int64_t minutes) {
  char text[32];
  // The hours are not wrapped into days and the minutes have two digits: 1500 gives "25:00", 65
  // gives "1:05".
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return text;
}

std::string startText(const usage::Session& s) {
  return s.hasStart ? usage::isoMoment(s.start) : std::string();
}

std::string endText(const usage::Session& s) {
  return s.hasEnd ? usage::isoMoment(s.end) : std::string();
}

void writeTable(const Report& report, std::ostream& out) {
  out << "Usage by " << groupByName(report.by());
  // With neither sessions' days nor a limit asked for there is no range to name, so the heading
  // goes straight on to the stations.
  if (report.hasDays() || report.from() || report.to()) {
    out << ", " << usage::isoDate(report.firstDay()) << " to " << usage::isoDate(report.lastDay());
  }
  const std::size_t stations = report.stations().size();
  out << ", " << stations << (stations == 1 ? " station" : " stations") << "\n\n";

  const Column header[] = {{groupTitle(report.by()), false},
                           {"Sessions", true},
                           {"Minutes", true},
                           {"Hours", true},
                           {"Cut short", true},
                           {"Never closed", true},
                           {"Unmatched", true},
                           {"Still open", true}};
  std::vector<std::vector<std::string>> rows;
  rows.push_back({});
  for (const Column& c : header) rows.back().emplace_back(c.title);
  // A long name is cut, so that the numbers stay on the screen; the CSV and JSON hold it whole.
  for (const Group& g : report.groups()) rows.push_back(cells(elided(shown(g.label)), g.totals));
  // The header and the total are ordinary rows, so the widths below allow for them too.
  rows.push_back(cells("Total", report.total()));

  std::vector<std::size_t> widths(std::size(header), 0);
  for (const auto& row : rows) {
    // Measured in characters, not bytes; with size() a name with accents would push its row out of
    // line.
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], columns(row[i]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Cannot go below zero, because widths[i] is the largest of the same measure over all rows.
      const std::string padding(widths[i] - columns(row[i]), ' ');
      if (i > 0) line += "  ";
      line += header[i].number ? padding + row[i] : row[i] + padding;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }

  // The report lists only some of the lines and counts the rest, so the true number is the sum of
  // both.
  const std::uint64_t unreadable = report.unreadableLines().size() + report.unreadableNotListed();
  if (unreadable > 0) {
    out << "\nUnreadable lines: " << unreadable << "\n";
    for (const Unreadable& u : report.unreadableLines()) {
      out << "  " << shown(report.stations()[u.station].label) << ":" << u.line << ": "
          << shown(u.text) << (u.cut ? "\u2026" : "") << "\n";
    }
    if (report.unreadableNotListed() > 0) {
      out << "  and " << report.unreadableNotListed() << " more\n";
    }
  }
}

// Unlike the table, this has no total row and no hours column. The heading line and the fields of
// each row are written separately, so a new column must go into both at the same place.
void writeCsv(const Report& report, std::ostream& out, CsvCells cells) {
  out << groupByName(report.by())
      << ",sessions,minutes,cut_short,never_closed,unmatched,still_open\r\n";
  for (const Group& g : report.groups()) {
    const Totals& t = g.totals;
    out << csvField(g.label, cells) << "," << t.sessions << "," << t.minutes << "," << t.cutShort
        << "," << t.neverClosed << "," << t.unmatched << "," << t.stillOpen << "\r\n";
  }
}

void writeJson(const Report& report, std::ostream& out) {
  const auto& stations = report.stations();
  out << "{\n  \"by\": \"" << groupByName(report.by()) << "\",\n"
      << "  \"from\": "
      << jsonDay(report.hasDays() ? std::optional(report.firstDay()) : report.from())
      << ",\n  \"to\": "
      << jsonDay(report.hasDays() ? std::optional(report.lastDay()) : report.to())
      << ",\n  \"stations\": [";
  for (std::size_t i = 0; i < stations.size(); ++i) {
    // The separator goes before each item but the first, so no comma trails the last one, which
    // JSON forbids.
    out << (i ? ",\n" : "\n") << "    {\"station\": " << jsonString(stations[i].label)
        << ", \"lines\": " << stations[i].counts.lines
        << ", \"unreadable\": " << stations[i].counts.unreadable << "}";
  }
  // An empty list closes on its own line as [], otherwise the bracket goes on a new line.
  out << (stations.empty() ? "],\n" : "\n  ],\n") << "  \"groups\": [";
  const std::vector<Group> groups = report.groups();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    out << (i ? ",\n" : "\n") << "    {\"" << groupByName(report.by())
        << "\": " << jsonString(groups[i].label) << ", ";
    jsonTotals(out, groups[i].totals);
    out << "}";
  }
  out << (groups.empty() ? "],\n" : "\n  ],\n") << "  \"total\": {";
  jsonTotals(out, report.total());
  out << "},\n  \"flagged\": [";
  const auto& flagged = report.flagged();
  for (std::size_t i = 0; i < flagged.size(); ++i) {
    const usage::Session& s = flagged[i].session;
    out << (i ? ",\n" : "\n")
        << "    {\"station\": " << jsonString(stations[flagged[i].station].label)
        << ", \"user\": " << jsonString(flagged[i].name) << ", \"flags\": [" << jsonFlags(s.flags)
        << "], \"start\": " << jsonMoment(startText(s)) << ", \"end\": " << jsonMoment(endText(s))
        << ", \"minutes\": " << s.minutes
        << ", \"start_line\": " << (s.hasStart ? std::to_string(s.startLine) : "null")
        << ", \"end_line\": " << (s.hasEnd ? std::to_string(s.endLine) : "null") << "}";
  }
  out << (flagged.empty() ? "],\n" : "\n  ],\n")
      << "  \"flagged_not_listed\": " << report.flaggedNotListed() << ",\n  \"unreadable\": [";
  const auto& unreadable = report.unreadableLines();
  for (std::size_t i = 0; i < unreadable.size(); ++i) {
    out << (i ? ",\n" : "\n")
        << "    {\"station\": " << jsonString(stations[unreadable[i].station].label)
        << ", \"line\": " << unreadable[i].line << ", \"text\": " << jsonString(unreadable[i].text)
        << ", \"cut\": " << (unreadable[i].cut ? "true" : "false") << "}";
  }
  out << (unreadable.empty() ? "],\n" : "\n  ],\n")
      << "  \"unreadable_not_listed\": " << report.unreadableNotListed() << "\n}\n";
}

}  // namespace tools
