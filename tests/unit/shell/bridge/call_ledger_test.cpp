#include "shell/bridge/call_ledger.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(CallLedger, RetriedCallsShareTheFirstRunsAnswer) {
  CallLedger ledger(2);
  std::vector<std::string> replies;
  const auto reply = [&replies](const char* who) {
    return [&replies, who](const CommandAnswer& a) { replies.push_back(std::string(who) + ":" + a.json); };
  };
  EXPECT_TRUE(ledger.begin({1, 2}, reply("scheme")));
  EXPECT_FALSE(ledger.begin({1, 2}, reply("channel")));  // the same call again, still running
  EXPECT_TRUE(ledger.begin({3, 4}, reply("other")));
  ledger.settle({1, 2}, {true, "{}"});
  EXPECT_EQ(replies, (std::vector<std::string>{"scheme:{}", "channel:{}"}));

  ledger.settle({1, 2}, {true, "second"});            // a call is answered once
  EXPECT_FALSE(ledger.begin({1, 2}, reply("late")));  // settled: answered at once from memory
  EXPECT_EQ(replies.back(), "late:{}");

  ledger.settle({3, 4}, {false, "\"x\""});
  EXPECT_TRUE(ledger.begin({5, 6}, reply("five")));
  ledger.settle({5, 6}, {true, "5"});
  // Only the last two settled calls are kept: the first one counts as new again.
  EXPECT_TRUE(ledger.begin({1, 2}, reply("again")));
}

}  // namespace
}  // namespace zarvo
