// SPDX-License-Identifier: GPL-3.0-or-later
// The wait before a sync tries again: stations that fail together spread their first tries
// over 5 to 15 s, and keep that order after, so a district knocks at a tenth of its number a
// second and is back within 15 s of its server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "lab/sync.h"

namespace {

using std::chrono::milliseconds;

TEST(RetryWait, FirstSpreadOverFiveToFifteenSecondsThenEveryTen) {
  std::mt19937 random(20261226u);
  milliseconds least = milliseconds::max(), most = milliseconds::min();
  for (int n = 0; n < 2000; ++n) {
    const milliseconds wait = lab::retryWait(random, false);
    least = std::min(least, wait);
    most = std::max(most, wait);
  }
  EXPECT_GE(least, milliseconds(5000));
  EXPECT_LT(least, milliseconds(5100));
  EXPECT_LE(most, milliseconds(15000));
  EXPECT_GT(most, milliseconds(14900));
  EXPECT_EQ(lab::retryWait(random, true), milliseconds(10000));
}

// 1,000 stations that fail in the same second and keep failing: their tries in any second of
// the first minute stay near a tenth of their number, where waits drawn afresh each time let
// a station's second try fall among the others' first.
TEST(RetryWait, StationsFailingTogetherKnockAtATenthOfTheirNumberASecond) {
  std::mt19937 random(7u);
  std::map<long, int> perSecond;
  for (int station = 0; station < 1000; ++station) {
    milliseconds at = lab::retryWait(random, false);
    for (; at < milliseconds(60000); at += lab::retryWait(random, true))
      ++perSecond[at.count() / 1000];
  }
  int busiest = 0;
  for (const auto& [second, tries] : perSecond) busiest = std::max(busiest, tries);
  EXPECT_LE(busiest, 135) << "a tenth is 100; chance adds a few tens, overlapping waves half";
  EXPECT_EQ(perSecond.count(4), 0u) << "none before 5 s";
}

}  // namespace
