// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/text_form.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace storage {

namespace {

// Converts numbers and strings to the comma-separated text of the files and back. FieldReader
// moves a single position through the bytes: view() cuts out the next field, and text() and
// number() build on it, number() through the strict parseDecimal. FieldWriter gathers the bytes,
// and endLine() must close each line, or the next field would get a comma in front. numericValue
// is a separate, lenient parser that the reader does not use.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool endsField(char c) {
  return c == ',' || c == '\r' || c == '\n';
}

// Parses a complete decimal text. from_chars alone would also take "nan" and "inf".
std::optional<double> parseDecimal(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t mantissaStart = i;
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "-"
  // fail.
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  // Starts after the sign, because from_chars does not accept a leading '+'; the minus is applied
  // afterwards.
  const char* first = text.data() + mantissaStart;
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, value);
  // Text such as "1e999" has the right form but no finite double, so it is rejected here rather
  // than clamped as in numericValue.
  if (ec != std::errc() || end != last) return std::nullopt;
  if (text[0] == '-') value = -value;
  return value + 0.0;  // no negative zero
}

}  // namespace

// Gathers the accepted characters without blanks, then converts them in one go: "- 1 2.5x"
// collects "-12.5" and stops at the x.
double numericValue(std::string_view text) {
  std::string number;
  bool seenSign = false, seenPoint = false, seenDigit = false;
  for (char c : text) {
    if (isBlank(c)) continue;
    // A sign counts only before any digit or point, so "5-3" stops at the minus and gives 5.
    if ((c == '+' || c == '-') && !seenSign && !seenPoint && !seenDigit) {
      seenSign = true;
      if (c == '-') number += c;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
      number += c;
    } else if (isDigit(c)) {
      seenDigit = true;
      number += c;
    } else {
      break;
    }
  }
  if (!seenDigit) return 0;
  const bool negative = !number.empty() && number[0] == '-';
  const char* first = number.data() + (negative ? 1 : 0);
  const char* last = number.data() + number.size();
  double value = 0;
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  // from_chars leaves `value` untouched when out of range, so the digits decide: a 1 with 400
  // zeros after it gives DBL_MAX, while "0." with 400 zeros and a 1 gives 0.
  if (ec == std::errc::result_out_of_range) {
    // Too many digits for a double: an overflow when the whole part is not zero, else an
    // underflow.
    const std::string_view digits(first, last);
    const std::string_view whole = digits.substr(0, digits.find('.'));
    value = whole.find_first_not_of('0') == std::string_view::npos ? 0 : DBL_MAX;
  } else if (ec != std::errc()) {
    return 0;
  }
  return (negative ? -value : value) + 0.0;
}

std::string numberText(double value) {
  if (std::isnan(value)) return "0";
  if (std::isinf(value)) value = value > 0 ? DBL_MAX : -DBL_MAX;
  value += 0.0;  // writes negative zero as "0"
  // In fixed form the largest double has 309 digits and the smallest, 5e-324, takes 326
  // characters, so 400 leave room for any value and its sign.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  std::string text(buffer, end);
  // Only a zero directly before a point goes: "0.5" becomes ".5", but plain "0" has no point and
  // stays.
  if (text.starts_with("0.")) {
    text.erase(0, 1);
  } else if (text.starts_with("-0.")) {
    text.erase(1, 1);
  }
  return text;
}

// Each call consumes one field and the separator after it. From `1,"a,b"` and CR LF come 1, then
// a,b, then nullopt. The returned view is valid only as long as the bytes given to the reader.
std::optional<std::string_view> FieldReader::view() {
  if (atEnd()) return std::nullopt;
  std::string_view value;
  if (bytes_[pos_] == '"') {
    const size_t close = bytes_.find('"', pos_ + 1);
    if (close == std::string_view::npos) {
      // The input ended inside the field: a file cut short, not a value.
      pos_ = bytes_.size();
      return std::nullopt;
    }
    value = bytes_.substr(pos_ + 1, close - pos_ - 1);
    // Goes on from the closing quote to the separator, so stray characters there do not become a
    // field of their own.
    pos_ = close + 1;
    while (pos_ < bytes_.size() && !endsField(bytes_[pos_])) ++pos_;
  } else {
    const size_t start = pos_;
    while (pos_ < bytes_.size() && !endsField(bytes_[pos_])) ++pos_;
    value = bytes_.substr(start, pos_ - start);
  }
  if (pos_ < bytes_.size()) {
    const char end = bytes_[pos_++];
    // CR LF is taken as one line end; otherwise the LF would be read as an extra empty field.
    if (end == '\r' && pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
  }
  return value;
}

std::optional<std::string> FieldReader::text() {
  std::optional<std::string_view> value = view();
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::optional<double> FieldReader::number() {
  std::optional<std::string_view> field = view();
  if (!field) return std::nullopt;
  // The quotes are already gone here, so a quoted "1.1" reads as a number too. An empty field has
  // no digits and gives nullopt.
  std::string_view trimmed = *field;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
    trimmed.remove_prefix(1);
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
    trimmed.remove_suffix(1);
  return parseDecimal(trimmed);
}

bool FieldReader::atEnd() const {
  return pos_ >= bytes_.size();
}

void FieldWriter::separate() {
  // The comma goes before a field, not after it, so a line never ends in one.
  if (!lineStart_) bytes_ += ',';
  lineStart_ = false;
}

void FieldWriter::string(std::string_view value) {
  separate();
  bytes_ += '"';
  bytes_ += value;
  bytes_ += '"';
}

void FieldWriter::number(double value) {
  separate();
  bytes_ += numberText(value);
}

void FieldWriter::endLine() {
  bytes_ += "\r\n";
  lineStart_ = true;
}

bool holdsLineBreakOrQuote(std::string_view value) {
  // A plain loop: find_first_of calls memchr once per character.
  for (char c : value) {
    if (c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

std::string refusedValue(std::string_view what) {
  std::string reason(what);
  reason += " holds a double quote or a line break and cannot be stored";
  return reason;
}

}  // namespace storage
