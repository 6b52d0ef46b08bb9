// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/text_form.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace storage {
namespace {

// Runs tables of values through the writing side of the text form, numberText and FieldWriter, and
// through the reading side, numericValue and FieldReader. The sides meet where the text from
// numberText is handed to a FieldReader and has to come back as a number. The two readers differ
// in strictness: numericValue takes whatever number a text begins with and falls back to 0, while
// FieldReader's number() gives an empty optional unless the field as a whole is a finite number.
TEST(NumberText, WritesTheShortestFormWithoutALeadingZero) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1, ".1"},        {-0.5, "-.5"},
      {10, "10"},         {1.1, "1.1"},
      {0, "0"},           {-0.0, "0"},
      {1, "1"},           {-10, "-10"},
      {123.25, "123.25"}, {1e21, "1000000000000000000000"},
      {0.001, ".001"},    {1e-7, ".0000001"},
      {60, "60"},         {-1.5, "-1.5"},
  };
  // An exponent is not part of this form: 1e21 is spelled out with its 21 zeros and 1e-7 becomes
  // .0000001. Negative zero loses its sign.
  for (const Case& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.text;
}

TEST(NumberText, ReadsBackToTheSameNumber) {
  // These sit at the edges of what a double can hold: 5e-324 is the smallest subnormal, and
  // 0.30000000000000004 needs 17 significant digits, so a writer that rounds to fewer would read
  // back as 0.3.
  const double values[] = {0.1,
                           0.2,
                           1.0 / 3,
                           2.0 / 3,
                           1e-300,
                           123456789.123,
                           DBL_MAX,
                           -DBL_MAX,
                           DBL_MIN,
                           5e-324,
                           0.30000000000000004};
  for (double v : values) {
    const std::string text = numberText(v);
    // numericValue stops at an e and reads "1e5" as 1, so a number written with an exponent would
    // lose its size there.
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    FieldReader in(text);
    // The comparison is exact on purpose, with no tolerance. An empty optional fails it too.
    EXPECT_EQ(in.number(), v) << text;
  }
}

TEST(NumberText, NonFiniteValuesStayReadable) {
  for (double v : {NAN, INFINITY, -INFINITY}) {
    const std::string text = numberText(v);
    FieldReader in(text);
    // Only readability is asked for, not a particular value. The words nan and inf would fail
    // here, because number() refuses them.
    EXPECT_TRUE(in.number().has_value()) << text;
  }
}

TEST(NumericValue, TakesTheNumberATextBeginsWith) {
  struct Case {
    const char* name;
    std::string text;
    double value;
  } cases[] = {
      {"digits", "17", 17},
      {"clock text", "09:15:00", 9},
      {"minutes of a clock text", "15:00", 15},
      {"blanks inside", "1 2.5x", 12.5},
      {"leading blanks and tab", " \t\n42", 42},
      {"a sign", "-7.5", -7.5},
      {"a plus sign", "+3", 3},
      {"blank after the sign", "- 3", -3},
      {"a second point stops", "1.2.3", 1.2},
      {"a second sign stops", "5-3", 5},
      {"a point first", ".5", 0.5},
      {"empty text", "", 0},
      {"not a number", "abc", 0},
      {"a sign alone", "-", 0},
      {"a point alone", ".", 0},
      {"no exponent", "1e5", 1},
      {"hours text", "08:00@18:00", 8},
      {"negative zero", "-0", 0},
      {"too large", std::string(400, '9'), DBL_MAX},
      {"too small", "." + std::string(400, '0') + "1", 0},
  };
  // Blanks are skipped even between digits, so "1 2.5x" gives 12.5 before the x stops the reading.
  // Four hundred nines overflow a double and are held at DBL_MAX instead of becoming infinity.
  for (const Case& c : cases) {
    const double v = numericValue(c.text);
    EXPECT_EQ(v, c.value) << c.name;
    // -0.0 == 0 is true, so the comparison above cannot see a negative zero; the sign bit has to
    // be looked at as well.
    EXPECT_FALSE(std::signbit(v) && v == 0) << c.name << ": negative zero";
  }
}

// Collects fields until text() returns an empty optional. An empty field is an optional that holds
// "", so it does not end the loop: ",x" gives two fields.
std::vector<std::string> allTexts(std::string_view bytes) {
  FieldReader in(bytes);
  std::vector<std::string> fields;
  while (auto f = in.text()) fields.push_back(*f);
  return fields;
}

TEST(FieldReader, CountsFieldsNotLines) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    // A std::string with an explicit length, because the row with a NUL inside has 7 bytes and a
    // plain C string would end at the NUL.
    std::string bytes;
    V fields;
  } cases[] = {
      {"CR LF lines", "1,\"a\"\r\n\"b\"\r\n", V{"1", "a", "b"}},
      {"bare LF", "1,\"a\"\n\"b\"\n", V{"1", "a", "b"}},
      {"bare CR", "1,\"a\"\r\"b\"\r", V{"1", "a", "b"}},
      {"no final line end", "1,\"a\"", V{"1", "a"}},
      {"comma inside a string", "\"a,b\",c", V{"a,b", "c"}},
      {"text after the closing quote is dropped", "\"a\"xyz,b", V{"a", "b"}},
      {"empty string", "\"\",\"\"\r\n", V{"", ""}},
      {"empty bare field", ",x", V{"", "x"}},
      {"blank line is an empty field", "a\r\n\r\nb", V{"a", "", "b"}},
      {"unterminated quote is no field", "x,\"abc,def\r\n", V{"x"}},
      {"line break inside quotes", "\"a\r\nb\",c", V{"a\r\nb", "c"}},
      {"NUL bytes", std::string("\"a\0b\",c", 7), V{std::string("a\0b", 3), "c"}},
      {"empty input", "", V{}},
  };
  // A line end closes a field just as a comma does, and CR LF counts as one end, so "a\r\n\r\nb"
  // has one empty field in the middle. A line end after the last field adds none.
  for (const Case& c : cases) EXPECT_EQ(allTexts(c.bytes), c.fields) << c.name;
}

TEST(FieldReader, ReadsNumbers) {
  struct Case {
    const char* name;
    const char* field;
    std::optional<double> value;
  } cases[] = {
      {"tenth", ".1", 0.1},
      {"tenth with zero", "0.1", 0.1},
      {"one and a tenth", "1.1", 1.1},
      {"negative", "-.5", -0.5},
      {"exponent", "1e308", 1e308},
      {"blanks around", " 10 ", 10},
      {"quoted", "\"2\"", 2},
      {"plus", "+4", 4},
      {"letters", "abc", std::nullopt},
      {"nan", "NaN", std::nullopt},
      {"infinity", "inf", std::nullopt},
      {"overflow", "1e400", std::nullopt},
      {"empty", "", std::nullopt},
      {"sign only", "-", std::nullopt},
      {"trailing letters", "12abc", std::nullopt},
      {"exponent without digits", "1e", std::nullopt},
  };
  for (const Case& c : cases) {
    // The second field shows where the reader stands after the first one, whether or not that was
    // a number.
    const std::string bytes = std::string(c.field) + ",next";
    FieldReader in(bytes);
    EXPECT_EQ(in.number(), c.value) << c.name;
    // A refused field must still be used up, or the fields after it would shift by one.
    EXPECT_EQ(in.text(), "next") << c.name << ": the field is consumed";
  }
}

TEST(FieldWriter, WritesLinesOfFields) {
  FieldWriter out;
  out.number(1.1);
  out.string("\\WINDOWS\\LOG.TXT");
  out.number(10);
  out.string("a, b");
  out.endLine();
  out.string("");
  out.endLine();
  // Numbers go out bare and strings in quotes, with backslashes left as they are. The comma comes
  // between fields only, so none stands before CR LF or at the start of the second line.
  EXPECT_EQ(out.bytes(), "1.1,\"\\WINDOWS\\LOG.TXT\",10,\"a, b\"\r\n\"\"\r\n");
}

TEST(HoldsLineBreakOrQuote, FindsEachForbiddenCharacter) {
  EXPECT_TRUE(holdsLineBreakOrQuote("a\"b"));
  EXPECT_TRUE(holdsLineBreakOrQuote("a\rb"));
  EXPECT_TRUE(holdsLineBreakOrQuote("a\nb"));
  // Commas, blanks and tabs are allowed inside a string, since the quotes protect them. A quote is
  // not: the reader would end the string there and drop the text up to the next comma.
  EXPECT_FALSE(holdsLineBreakOrQuote("a, b\t$y$./"));
}

}  // namespace
}  // namespace storage
