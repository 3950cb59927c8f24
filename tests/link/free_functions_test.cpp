// The free link functions and the state they act on: nothing registered, one registered, a second
// one refused, and the state gone again.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "link/link.h"
#include "link/link_state.h"
#include "tests/support/fake_server.h"

namespace {

// Every free function without a registered state: a result code and nothing touched, neither the
// caller's destination nor any server.
void ExpectRefusedWithoutAState(FakeServer& fake) {
  LinkResult result = LinkOk;
  EXPECT_FALSE(LinkOpen(0, result));
  EXPECT_EQ(result, LinkNotOpen);
  std::uint32_t value = 0x5A5A5A5A;
  result = LinkOk;
  EXPECT_FALSE(LinkRead(0x3304, 4, &value, result));
  EXPECT_EQ(result, LinkNotOpen);
  result = LinkOk;
  EXPECT_FALSE(LinkWrite(0x3304, 4, &value, result));
  EXPECT_EQ(result, LinkNotOpen);
  result = LinkOk;
  const ExchangeOutcome outcome = LinkProcess(result);
  EXPECT_FALSE(outcome.Answered());
  EXPECT_EQ(result, LinkNotOpen);
  EXPECT_EQ(outcome.Code(), LinkNotOpen);
  EXPECT_EQ(outcome.Delivered(), 0u);
  LinkClose();
  EXPECT_EQ(value, 0x5A5A5A5Au);
  EXPECT_EQ(fake.SendAttempts, 0);
  EXPECT_EQ(fake.LiveAtoms(), 0);
  EXPECT_TRUE(fake.Calls.empty());
}

TEST(FreeFunctions, BeforeAnyRegistrationAndAfterTheStateIsGone) {
  FakeServer fake;
  ExpectRefusedWithoutAState(fake);

  auto link = std::make_unique<TLinkState>();
  link->UseLinkServices(fake);
  ASSERT_TRUE(RegisterLinkState(*link));
  LinkResult result;
  ASSERT_TRUE(LinkOpen(0, result));
  std::uint16_t onGround = 0;
  fake.Set<std::uint16_t>(0x366, 1);
  ASSERT_TRUE(LinkRead(Offsets::OnGround, onGround, result));
  const ExchangeOutcome outcome = LinkProcess(result);
  EXPECT_TRUE(outcome.Whole());
  EXPECT_EQ(outcome.Delivered(), 1u);
  EXPECT_EQ(onGround, 1);

  // The state goes (its window is destroyed) with the link open: nothing closes it, and the
  // functions are back to refusing.
  link.reset();
  const int sends = fake.SendAttempts;
  fake.Calls.clear();
  LinkClose();
  EXPECT_TRUE(fake.Calls.empty()) << "the gone state's link is not released";
  result = LinkOk;
  EXPECT_FALSE(LinkProcess(result).Answered());
  EXPECT_EQ(result, LinkNotOpen);
  EXPECT_EQ(fake.SendAttempts, sends);
}

// One state at a time: a second one is refused while the first lives and the functions stay with
// the first; once the first is gone, the second may register.
TEST(FreeFunctions, ASecondRegistrationIsRefusedWhileTheFirstLives) {
  FakeServer first, second;
  second.HasWindow = false;  // an open through the second state would fail with LinkNoSim
  auto one = std::make_unique<TLinkState>();
  one->UseLinkServices(first);
  TLinkState two;
  two.UseLinkServices(second);

  ASSERT_TRUE(RegisterLinkState(*one));
  EXPECT_TRUE(RegisterLinkState(*one)) << "registering the registered one again is no change";
  EXPECT_FALSE(RegisterLinkState(two));
  LinkResult result;
  EXPECT_TRUE(LinkOpen(0, result)) << "still the first state's link";
  EXPECT_NE(one->LinkView, nullptr);
  EXPECT_EQ(two.LinkView, nullptr);
  ForgetLinkState(two);  // forgetting one that is not registered changes nothing
  EXPECT_EQ(first.SendAttempts, 1);
  std::uint32_t word = 0;
  EXPECT_TRUE(LinkRead(Offsets::BridgeVersion, word, result));
  EXPECT_TRUE(LinkProcess(result).Answered());
  EXPECT_EQ(first.SendAttempts, 2);

  one.reset();
  EXPECT_TRUE(RegisterLinkState(two));
  EXPECT_FALSE(LinkOpen(0, result));
  EXPECT_EQ(result, LinkNoSim) << "now the second state's link";
  ForgetLinkState(two);
}

}  // namespace
