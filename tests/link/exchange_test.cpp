// Sending a batch (attempts, time-outs, pauses, the reply word) and closing and reopening the
// link.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/link/link_fixture.h"
#include "tests/support/case_names.h"

// Drives TLinkState against the in-process fake server to pin down how a queued batch is sent and
// how the link is closed and reopened. The send tests queue one read on an open link, set a fault
// on the fake, and then compare the result code, the outcome object and the fake's counters. The
// close tests read the fake's log of release calls and its counts of live atoms, mappings and
// views. Faults are set only after opening, because the handshake itself sends through the same
// fake.
struct SendCase {
  const char* name;
  int failSends;  // -1: every attempt fails
  std::uint32_t sendError;
  LinkResult expected;
  int attempts;
};

class LinkSend : public LinkTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(LinkSend, RetriesNineTimesWithAPauseAfterEachFailure) {
  const SendCase& c = GetParam();
  ASSERT_TRUE(Open());
  // The server holds a value unlike the 0xDDDDDDDD in the destination below, so the final check
  // tells a delivered read from an untouched destination.
  fake.Set<std::uint32_t>(0x2B4, 0x00012345);
  // Opening has already sent and perhaps paused, so the counters are compared as differences from
  // here.
  const int attemptsBefore = fake.SendAttempts;
  const int pausesBefore = fake.Pauses;
  const std::uint64_t pausedBefore = fake.PausedMs;
  const std::size_t timeoutsBefore = fake.SendTimeouts.size();

  std::uint32_t speed = 0xDDDDDDDD;
  LinkResult result;
  ASSERT_TRUE(link.LinkRead(0x2B4, 4, &speed, result));
  fake.FailSends = c.failSends;
  fake.SendError = c.sendError;
  // Starts from a code other than the expected one, so a LinkProcess that forgets to set the
  // result fails the test.
  result = c.expected == LinkOk ? LinkTimedOut : LinkOk;
  const ExchangeOutcome outcome = link.LinkProcess(result);
  EXPECT_EQ(outcome.Answered(), c.expected == LinkOk);
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(outcome.Code(), c.expected);
  EXPECT_EQ(outcome.Queued(), 1u);
  EXPECT_EQ(outcome.Delivered(), c.expected == LinkOk ? 1u : 0u);
  EXPECT_EQ(outcome.Whole(), c.expected == LinkOk);
  // Without an answer there is no reply to go through, so the check stays at NotWalked and does
  // not count as passed.
  EXPECT_EQ(outcome.Check(), c.expected == LinkOk ? ReplyCheck::Passed : ReplyCheck::NotWalked);

  // A successful last attempt is not a failure: nine attempts ending in success give 8 pauses and
  // 800 ms, nine failed ones give 9 pauses and 900 ms. The pause therefore follows the last
  // failure too.
  const int failed = c.expected == LinkOk ? c.attempts - 1 : c.attempts;
  EXPECT_EQ(fake.SendAttempts - attemptsBefore, c.attempts);
  EXPECT_EQ(fake.SendTimeouts.size() - timeoutsBefore, std::size_t(c.attempts));
  for (std::size_t i = timeoutsBefore; i < fake.SendTimeouts.size(); ++i)
    EXPECT_EQ(fake.SendTimeouts[i], 2000u) << "attempt " << i - timeoutsBefore + 1;
  EXPECT_EQ(fake.Pauses - pausesBefore, failed);
  EXPECT_EQ(fake.PausedMs - pausedBefore, 100u * failed);
  EXPECT_EQ(speed, c.expected == LinkOk ? 0x00012345u : 0xDDDDDDDDu);

  // Either way the batch is used up and the link stays open for the caller to decide.
  EXPECT_NE(link.LinkView, nullptr);
  // The cursor is back at the start of the view, which is what an empty batch looks like; the
  // second LinkProcess must then refuse without sending anything.
  EXPECT_EQ(link.LinkNext, link.LinkView);
  const int attemptsAfter = fake.SendAttempts;
  result = LinkOk;
  EXPECT_FALSE(link.LinkProcess(result).Answered());
  EXPECT_EQ(result, LinkNoRequests);
  EXPECT_EQ(fake.SendAttempts, attemptsAfter);
}

// With all nine attempts failed, error 0 gives LinkTimedOut and any other tested error, even
// 0xFFFFFFFF, gives LinkSendFailed. The rows with 1 and 8 failures carry error 1400 and still
// expect LinkOk, so an earlier error must not leak into a later success.
INSTANTIATE_TEST_SUITE_P(Sends, LinkSend,
                         ::testing::Values(SendCase{"FirstAttemptGetsThrough", 0, 0, LinkOk, 1},
                                           SendCase{"SecondAttemptGetsThrough", 1, 1400, LinkOk, 2},
                                           SendCase{"NinthAttemptGetsThrough", 8, 1400, LinkOk, 9},
                                           SendCase{"NineTimeOuts", 9, 0, LinkTimedOut, 9},
                                           SendCase{"EveryAttemptTimesOut", -1, 0, LinkTimedOut, 9},
                                           SendCase{"EveryAttemptFails", -1, 1400, LinkSendFailed,
                                                    9},
                                           SendCase{"EveryAttemptFailsWithLargeError", -1,
                                                    0xFFFFFFFF, LinkSendFailed, 9}),
                         CaseName);

TEST_F(LinkTest, ReplyWordOtherThanOneIsBadDataAndDropsTheBatch) {
  ASSERT_TRUE(Open());
  fake.Set<std::uint16_t>(0x0BC8, 0x7FFF);
  // 0x101 has 1 in its low byte and 0xFFFFFFFF is merely non-zero, so the whole word has to be
  // compared with 1.
  for (const std::uint32_t word : {0u, 2u, 0x101u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(::testing::Message() << "reply word " << word);
    // Differs from the server's 0x7FFF, so any copy from the refused reply would show.
    std::uint16_t parkingBrake = 0x1234;
    LinkResult result;
    ASSERT_TRUE(link.LinkRead(0x0BC8, 2, &parkingBrake, result));
    fake.ReplyWord = word;
    const int attempts = fake.SendAttempts;
    result = LinkOk;
    const ExchangeOutcome outcome = link.LinkProcess(result);
    EXPECT_FALSE(outcome.Answered());
    EXPECT_EQ(result, LinkBadData);
    EXPECT_EQ(outcome.Code(), LinkBadData);
    EXPECT_EQ(outcome.Delivered(), 0u);
    EXPECT_EQ(outcome.Check(), ReplyCheck::NotWalked) << "a reply word is no reply to walk";
    EXPECT_EQ(fake.SendAttempts, attempts + 1) << "an answer is not retried";
    EXPECT_EQ(parkingBrake, 0x1234);
    EXPECT_NE(link.LinkView, nullptr);
    // The refused batch is not kept for another try: the next call finds nothing queued.
    result = LinkOk;
    EXPECT_FALSE(link.LinkProcess(result).Answered());
    EXPECT_EQ(result, LinkNoRequests);
  }
  // The same link works again without being reopened once the server answers 1, so a bad reply
  // word does no lasting damage.
  fake.ReplyWord = 1;
  std::uint16_t parkingBrake = 0;
  LinkResult result;
  ASSERT_TRUE(link.LinkRead(0x0BC8, 2, &parkingBrake, result));
  EXPECT_TRUE(link.LinkProcess(result).Answered());
  EXPECT_EQ(parkingBrake, 0x7FFF);
}

// A read is queued first, so the cursor stands past the view's start: only the view's own address
// unmaps it (the fake, like Windows, leaves the view mapped for any other pointer).
TEST_F(LinkTest, CloseReleasesAtomThenViewThenMappingAndKeepsTheRest) {
  ASSERT_TRUE(Open());
  std::uint32_t value = 0;
  LinkResult result;
  ASSERT_TRUE(link.LinkRead(0x100, 4, &value, result));
  std::uint8_t* const next = link.LinkNext;
  ASSERT_NE(next, link.LinkView);
  // Forgets the calls made while opening, so the log below holds the releases alone.
  fake.Calls.clear();

  link.LinkClose();
  EXPECT_EQ(fake.Calls, (std::vector<std::string>{"DeleteAtom", "UnmapView", "CloseMapping"}));
  ExpectClosedAndReleased();
  // Closing leaves the cursor where it was, now pointing into an unmapped view. It must not be
  // used until the next open has set it again.
  EXPECT_EQ(link.LinkNext, next);
  EXPECT_EQ(link.BridgeVersion, 0x19980005u);
  EXPECT_EQ(link.SimVersion, 6u);
  // The counter survives the close, so the next open takes a new name rather than the old one.
  EXPECT_EQ(MappingCounter, 1u);

  link.LinkClose();
  EXPECT_EQ(fake.Calls.size(), 3u) << "a second close releases nothing again";
  ExpectClosedAndReleased();
}

// Window and message are set by hand, as nothing was opened. Closing must clear them although
// there is no atom, view or mapping to release, and LibVersion must keep its 1004.
TEST_F(LinkTest, CloseOnAClosedLinkOnlyForgetsWindowAndMessage) {
  link.LinkWindow = FakeServer::Window();
  link.LinkMessage = fake.RegisteredMessage;
  link.LinkClose();
  link.LinkClose();
  EXPECT_TRUE(fake.Calls.empty());
  EXPECT_EQ(link.LinkWindow, nullptr);
  EXPECT_EQ(link.LinkMessage, 0u);
  EXPECT_EQ(link.LinkNext, nullptr);
  EXPECT_EQ(link.LibVersion, 1004u);
}

// The first link is closed with reads still queued: the reopened one starts from an empty batch,
// or its handshake's reply would be checked against the stale records and refused.
TEST_F(LinkTest, ReopenAfterCloseUsesTheNextNameAndStartsFromAnEmptyBatch) {
  ASSERT_TRUE(Open());
  const AtomValue firstAtom = link.LinkAtom;
  std::uint32_t dropped[2] = {};
  LinkResult result;
  ASSERT_TRUE(link.LinkRead(0x100, 4, &dropped[0], result));
  ASSERT_TRUE(link.LinkRead(0x104, 4, &dropped[1], result));
  link.LinkClose();
  ASSERT_TRUE(Open());
  EXPECT_EQ(MappingCounter, 2u);
  // 1A4 is the process id in hexadecimal and the last part is the counter, which moves from 1 to 2
  // with the second open.
  EXPECT_EQ(fake.AtomNames, (std::vector<std::string>{"FsasmLib:IPC:1A4:1", "FsasmLib:IPC:1A4:2"}));
  EXPECT_EQ(fake.MappingNames, fake.AtomNames);
  EXPECT_NE(link.LinkAtom, firstAtom);
  // One of each is live after two opens, so the first link's atom, mapping and view are really
  // gone.
  EXPECT_EQ(fake.LiveAtoms(), 1);
  EXPECT_EQ(fake.LiveMappings(), 1);
  EXPECT_EQ(fake.LiveViews(), 1);

  fake.Set<std::uint16_t>(0x0AEC, 4);
  std::int16_t engines = 0;
  ASSERT_TRUE(link.LinkRead(0x0AEC, 2, &engines, result));
  EXPECT_TRUE(link.LinkProcess(result).Answered());
  EXPECT_EQ(engines, 4);
}

// The fake's own contract, which the close tests above rely on: a view is unmapped by its base
// address alone, and its block outlives the mapping handle while the view is mapped.
TEST(FakeServerViews, OnlyTheBaseAddressUnmapsAView) {
  FakeServer fake;
  bool exists = true;
  const MappingHandle mapping =
      fake.CreateMapping("FsasmLib:IPC:1A4:1", Area::LinkAreaSize, exists);
  ASSERT_NE(mapping, nullptr);
  std::uint8_t* const view = fake.MapView(mapping);
  ASSERT_NE(view, nullptr);

  // Neither a pointer inside the view nor null unmaps anything; the fake logs both as "not a
  // view", so a wrong pointer passed by the link would show in its call log.
  fake.UnmapView(view + Area::ReadHeaderSize);
  fake.UnmapView(nullptr);
  EXPECT_EQ(fake.LiveViews(), 1);
  fake.CloseMapping(mapping);
  fake.CreateMapping("FsasmLib:IPC:1A4:1", Area::LinkAreaSize, exists);
  EXPECT_TRUE(exists) << "a mapped view keeps its block and name";

  fake.UnmapView(view);
  EXPECT_EQ(fake.LiveViews(), 0);
  EXPECT_EQ(fake.Calls, (std::vector<std::string>{"UnmapView(not a view)", "UnmapView(not a view)",
                                                  "CloseMapping", "UnmapView"}));
}
