// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/password.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace storage {
namespace {

// An empty password is stored as an empty field, not as a hash of nothing, and such a field
// refuses typed text that is not empty.
TEST(Password, EmptyIsStoredEmptyAndMatchesOnlyEmpty) {
  EXPECT_EQ(storePassword(""), "");
  EXPECT_TRUE(checkPassword("", ""));
  EXPECT_FALSE(checkPassword("x", ""));
}

TEST(Password, StoredFormIsASaltedYescryptHash) {
  const auto a = storePassword("open sesame");
  const auto b = storePassword("open sesame");
  // Both results are optional, so this has to stop the test before they are dereferenced below.
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->starts_with("$y$")) << *a;
  EXPECT_NE(*a, *b) << "each store draws a fresh salt";
  EXPECT_EQ(
      a->find_first_not_of("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$"),
      std::string::npos)
      << "the hash needs no quoting in a string field";
  EXPECT_EQ(a->find("open sesame"), std::string::npos);
}

// The wrong entries are near misses: another case, one character short, one too many, nothing at
// all. The last one types the stored hash itself, which must fail, or reading the settings file
// would be enough to log in.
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

// A field that has no hash marker and no lock mark is compared as plain text over its full length.
// "secre" would pass a check that stopped at the end of the typed text, and "secret " one that
// trimmed it.
TEST(Password, ClearTextFieldFromAnOlderFileMatchesExactly) {
  struct Case {
    const char* typed;
    bool matches;
  } cases[] = {
      {"secret", true}, {"Secret", false}, {"secret ", false}, {"secre", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(checkPassword(c.typed, "secret"), c.matches) << c.typed;
}

// storePassword does not go by the look of its input. Kept as it stands, this text would be taken
// for a malformed hash on the next check, and its owner could not log in with it.
TEST(Password, TypedTextThatBeginsWithTheMarkerIsHashedLikeAnyOther) {
  const std::string typed = "$y$looks-hashed";
  const auto stored = storePassword(typed);
  ASSERT_TRUE(stored);
  EXPECT_NE(*stored, typed);
  EXPECT_TRUE(isHashed(*stored));
  EXPECT_TRUE(checkPassword(typed, *stored));
  EXPECT_FALSE(checkPassword("$y$looks", *stored));
}

// Once the marker is there, the field is not compared as clear text or treated as an empty
// password when the rest makes no sense.
TEST(Password, MalformedHashMatchesNothing) {
  for (const char* stored : {"$y$", "$y$garbage", "$y$j9T$", "$y$j9T$salt$notadigest"}) {
    EXPECT_FALSE(checkPassword("", stored)) << stored;
    EXPECT_FALSE(checkPassword("garbage", stored)) << stored;
  }
}

// crypt takes C strings and would stop at the NUL, so "abc\0def" would hash like "abc" and match
// it. The length 7 keeps the bytes after the NUL in the std::string; storing such a text gives no
// value at all.
TEST(Password, NulInsideTheTypedTextIsNeverShortened) {
  const auto stored = storePassword("abc");
  ASSERT_TRUE(stored);
  EXPECT_FALSE(checkPassword(std::string("abc\0def", 7), *stored));
  EXPECT_FALSE(storePassword(std::string("abc\0def", 7)));
}

// Made with crypt_gensalt for each scheme, so that the check runs against the real thing.
std::string hashOf(const char* prefix, unsigned long count, const char* typed) {
  // With no random bytes passed in, the library draws the salt itself, and a count of 0 picks the
  // scheme's default cost. The returned string is allocated for the caller, hence the free below.
  char* setting = crypt_gensalt_ra(prefix, count, nullptr, 0);
  if (!setting) return {};
  // crypt answers in storage that its next call overwrites, so the result is copied at once.
  std::string made = crypt(typed, setting);
  std::free(setting);
  return made;
}

// For bcrypt the count is a power of two, so 5 means 32 rounds and keeps the test quick. "$md5"
// has no closing dollar because a comma and the rounds may follow it.
TEST(Password, EveryCryptSchemeIsCheckedByCrypt) {
  struct Case {
    const char* scheme;
    unsigned long count;
  } cases[] = {
      {"$y$", 0},  {"$gy$", 0}, {"$7$", 0},    {"$6$", 0}, {"$5$", 0},
      {"$2b$", 5}, {"$2y$", 5}, {"$sha1$", 0}, {"$1$", 0}, {"$md5", 0},
  };
  for (const Case& c : cases) {
    const std::string stored = hashOf(c.scheme, c.count, "Tr0ub4dor&3");
    // Also catches a scheme the library could not make a setting for: hashOf then returns an empty
    // string, which has no prefix.
    ASSERT_TRUE(stored.starts_with(c.scheme)) << c.scheme << ": " << stored;
    EXPECT_TRUE(isHashed(stored)) << stored;
    EXPECT_TRUE(isStoredForm(stored)) << stored;
    EXPECT_TRUE(checkPassword("Tr0ub4dor&3", stored)) << stored;
    EXPECT_FALSE(checkPassword("tr0ub4dor&3", stored)) << stored;
    EXPECT_FALSE(checkPassword(stored, stored)) << "never compared as clear text: " << stored;
  }
}

TEST(Password, LockedEntriesOpenToNothing) {
  const std::string hashed = *storePassword("secret");
  for (const std::string& stored : {std::string("*"), std::string("!"), std::string("!secret"),
                                    "!" + hashed, std::string("!*")}) {
    EXPECT_TRUE(isLocked(stored)) << stored;
    EXPECT_TRUE(isStoredForm(stored)) << stored << " is kept as it stands on writing";
    // Dropping the first character gives what a check that merely skipped the lock mark would
    // accept: "secret" for "!secret", or the hash behind "!". Typing "secret" against the locked
    // hash tries the right password for what lies behind the lock.
    for (const std::string& typed :
         {std::string(""), std::string("secret"), stored, stored.substr(1)}) {
      EXPECT_FALSE(checkPassword(typed, stored)) << stored << " opened by " << typed;
    }
  }
  EXPECT_FALSE(isLocked("**")) << "only a lone * is locked";
  EXPECT_TRUE(checkPassword("**", "**")) << "other fields are clear text from an older file";
}

// The cost is read from the setting alone, with no hash computed. For yescrypt, memory and passes
// count together: 256 MiB passes once but not three times over, while 16 MiB three times over is
// still allowed. Each bcrypt step doubles the work, so 14 costs four times as much as the accepted
// 12.
TEST(Password, HashesFarAboveTheDefaultCostAreRefusedUnchecked) {
  struct Case {
    std::string setting;
    bool affordable;
  } cases[] = {
      {"$y$j9T$abcdefgh", true},   // the default: 16 MiB
      {"$y$jDT$abcdefgh", true},   // 256 MiB
      {"$y$jET$abcdefgh", false},  // 512 MiB
      {"$y$jFT$abcdefgh", false},
      {"$y$j9T.j$abcdefgh", false},  // p = 49 threads of 16 MiB
      {"$y$j9T//$abcdefgh", true},   // t = 2: 16 MiB three times over
      {"$y$jDT//$abcdefgh", false},  // 256 MiB three times over
      {"$y$", false},                // no parameters at all
      {"$gy$jET$abcdefgh", false},
      {"$7$CU..../....abcdefgh", true},   // 64 MiB
      {"$7$FU..../....abcdefgh", false},  // 512 MiB
      {"$7$CU..../1...abcdefgh", false},  // p = 193
      {"$6$rounds=5000$abc", true},
      {"$6$rounds=1000000$abc", true},
      {"$6$rounds=999999999$abc", false},  // the most crypt allows: minutes
      {"$5$rounds=5000000$abc", false},
      {"$6$abc", true},  // the default rounds
      {"$2b$12$abcdefghijklmnopqrstuu", true},
      {"$2b$14$abcdefghijklmnopqrstuu", false},
      {"$2a$31$abcdefghijklmnopqrstuu", false},
      {"$sha1$205878$abcdefgh$", true},
      {"$sha1$4294967295$abcdefgh$", false},
      {"$md5,rounds=75954$abcdefgh$", true},
      {"$md5,rounds=4000000$abcdefgh$", false},
      {"$1$abcdefgh$", true},
  };
  for (const Case& c : cases) EXPECT_EQ(affordableCost(c.setting), c.affordable) << c.setting;

  // A refused hash matches nothing, even the text it was made from.
  const std::string costly = crypt("pw", "$6$rounds=1000001$abc$");
  // Makes sure that crypt really produced a hash with these rounds. Otherwise the refusal below
  // could come from a failed call and prove nothing about the limit, which lies just under this
  // count: 1000000 is accepted in the table.
  ASSERT_TRUE(costly.starts_with("$6$rounds=1000001$"));
  EXPECT_FALSE(checkPassword("pw", costly));
}

TEST(Password, ARefusalWithNoStoredPasswordStillHashes) {
  // Nothing to compare: it must simply come back, whatever the text.
  checkNoPassword("");
  checkNoPassword("some typed text");
  // storePassword refuses a text with a NUL inside, but this call has no result to report that
  // with, so it must cope with one and return.
  checkNoPassword(std::string("a\0b", 3));
}

}  // namespace
}  // namespace storage
