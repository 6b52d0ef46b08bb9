#include "storage/password.h"

#include <gtest/gtest.h>

namespace storage {
namespace {

TEST(Password, EmptyIsStoredEmptyAndMatchesOnlyEmpty) {
  EXPECT_EQ(storePassword(""), "");
  EXPECT_TRUE(checkPassword("", ""));
  EXPECT_FALSE(checkPassword("x", ""));
}

TEST(Password, StoredFormIsASaltedYescryptHash) {
  const auto a = storePassword("open sesame");
  const auto b = storePassword("open sesame");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->starts_with("$y$")) << *a;
  EXPECT_NE(*a, *b) << "each store draws a fresh salt";
  EXPECT_EQ(
      a->find_first_not_of("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$"),
      std::string::npos)
      << "the hash needs no quoting in a string field";
  EXPECT_EQ(a->find("open sesame"), std::string::npos);
}

TEST(Password, CheckAgainstAHash) {
  const auto stored = storePassword("Tr0ub4dor&3");
  ASSERT_TRUE(stored);
  struct Case {
    const char* typed;
    bool matches;
  } cases[] = {
      {"Tr0ub4dor&3", true}, {"tr0ub4dor&3", false},
      {"Tr0ub4dor&", false}, {"Tr0ub4dor&33", false},
      {"", false},           {stored->c_str(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(checkPassword(c.typed, *stored), c.matches) << c.typed;
}

TEST(Password, ClearTextFieldFromAnOlderFileMatchesExactly) {
  struct Case {
    const char* typed;
    bool matches;
  } cases[] = {
      {"secret", true}, {"Secret", false}, {"secret ", false}, {"secre", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(checkPassword(c.typed, "secret"), c.matches) << c.typed;
}

TEST(Password, TypedTextThatBeginsWithTheMarkerIsHashedLikeAnyOther) {
  const std::string typed = "$y$looks-hashed";
  const auto stored = storePassword(typed);
  ASSERT_TRUE(stored);
  EXPECT_NE(*stored, typed);
  EXPECT_TRUE(isHashed(*stored));
  EXPECT_TRUE(checkPassword(typed, *stored));
  EXPECT_FALSE(checkPassword("$y$looks", *stored));
}

TEST(Password, MalformedHashMatchesNothing) {
  for (const char* stored : {"$y$", "$y$garbage", "$y$j9T$", "$y$j9T$salt$notadigest"}) {
    EXPECT_FALSE(checkPassword("", stored)) << stored;
    EXPECT_FALSE(checkPassword("garbage", stored)) << stored;
  }
}

TEST(Password, NulInsideTheTypedTextIsNeverShortened) {
  const auto stored = storePassword("abc");
  ASSERT_TRUE(stored);
  EXPECT_FALSE(checkPassword(std::string("abc\0def", 7), *stored));
  EXPECT_FALSE(storePassword(std::string("abc\0def", 7)));
}

}  // namespace
}  // namespace storage
