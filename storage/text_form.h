// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace storage {

// The number a text begins with: optional sign, digits, at most one decimal point, with
// blanks (space, tab, line feed) anywhere skipped. Stops at the first character that cannot
// continue the number; 0 when the text does not begin with one. "1 2.5x" is 12.5. More
// digits than a double holds give the largest finite number, never infinity.
double numericValue(std::string_view text);

// The number form of the files: the shortest decimal text that reads back to the same
// number, no exponent, no "0" before the point of a number between -1 and 1:
// 0.1 -> ".1", -0.5 -> "-.5", 10 -> "10", 1.1 -> "1.1". So that the file stays readable,
// NaN is written "0", an infinity as the largest finite number, and -0 as "0".
std::string numberText(double value);

// Reads the comma-separated fields of the files one after another. A reader counts fields,
// not lines: a comma or a line end (CR LF, or a bare LF or CR) ends a field. A field that
// begins with a double quote is a string field whose value runs to the next double quote;
// anything after the closing quote up to the field's end is ignored. Any other field is bare
// and runs to the next comma or line end.
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}
  // The reader keeps a view of the bytes: a temporary string would be gone before it is read.
  explicit FieldReader(std::string&&) = delete;

  // The next field's value as text; nullopt when the input is used up, or ends inside a
  // string field (no closing quote).
  std::optional<std::string> text();
  // The same, as a view into the bytes.
  std::optional<std::string_view> view();

  // The next field read into a number: a decimal number with an optional sign, fraction and
  // exponent, blanks around it ignored. nullopt when the input is used up or the field is not
  // a number (then the field is still consumed).
  std::optional<double> number();

  bool atEnd() const;

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Builds lines of fields. String fields are written unchanged between double quotes; the
// caller must have refused values holding a double quote, CR or LF (see holdsLineBreakOrQuote).
class FieldWriter {
 public:
  void string(std::string_view value);
  void number(double value);
  void endLine();  // CR LF
  const std::string& bytes() const { return bytes_; }
  std::string release() { return std::move(bytes_); }  // the bytes, leaving the writer empty
  void reserve(size_t size) { bytes_.reserve(size); }

 private:
  void separate();
  std::string bytes_;
  bool lineStart_ = true;
};

// True when a text value cannot be stored in a string field.
bool holdsLineBreakOrQuote(std::string_view value);

// The reason given when such a value is refused; `what` names the value.
std::string refusedValue(std::string_view what);

}  // namespace storage
