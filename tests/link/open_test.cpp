// Opening the link: what each failure leaves behind, the shared block's name, the version
// handshake and the acceptance of the server and the simulator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/link/link_fixture.h"
#include "tests/support/case_names.h"
#include "tests/support/failing_services.h"

namespace {

// Opens the link against the fake server under many conditions and checks the result code, the
// fields left in the link and the resources the fake still counts as live. An open finds the
// server window, registers the message, takes a counter value for a fresh name, creates atom,
// mapping and view, and then exchanges version words until both are there. The tests fail these
// steps one by one, vary the words and their timing, and check that a failed open can be followed
// by a good one. MappingCounter is process-wide, so it is reset before each run that expects exact
// names.
std::string NameFor(std::uint32_t processId, std::uint32_t counter) {
  char name[LinkNames::MappingNameSize];
  FormatMappingName(name, processId, counter);
  return name;
}

}  // namespace

// One process id and counter with the exact name they must give.
struct NameCase {
  std::uint32_t processId;
  std::uint32_t counter;
  const char* expected;
};

// The literal strings here check the formatter on its own, which lets NameFor use it to build
// expected names in the fault test.
TEST(FormatMappingName, UpperCaseHexWithoutLeadingZeros) {
  const NameCase cases[] = {
      {0x1A4, 1, "FsasmLib:IPC:1A4:1"},
      {0, 0, "FsasmLib:IPC:0:0"},
      {0xABCDEF, 0x10, "FsasmLib:IPC:ABCDEF:10"},
      {0xF0, 0x100, "FsasmLib:IPC:F0:100"},
      {0x80000000, 0xF, "FsasmLib:IPC:80000000:F"},
      {0x0FFFFFFF, 0x7, "FsasmLib:IPC:FFFFFFF:7"},
      {0xFFFFFFFF, 0xFFFFFFFF, "FsasmLib:IPC:FFFFFFFF:FFFFFFFF"},  // the longest, 30 characters
  };
  for (const NameCase& c : cases) {
    char name[LinkNames::MappingNameSize];
    // Fills the buffer with non-zero bytes so that a missing terminator is not hidden by memory
    // that happened to be zero.
    std::memset(name, 'x', sizeof name);
    FormatMappingName(name, c.processId, c.counter);
    EXPECT_STREQ(name, c.expected);
  }
}

TEST_F(LinkTest, AtomAndBlockCarryTheNameOfThisProcessAndCounter) {
  // An id other than the fake's usual 1A4 shows that the name is built from the id the services
  // report.
  fake.ClientProcessId = 0xBEEF;
  ASSERT_TRUE(Open());
  EXPECT_EQ(MappingCounter, 1u);
  EXPECT_EQ(fake.AtomNames, std::vector<std::string>{"FsasmLib:IPC:BEEF:1"});
  EXPECT_EQ(fake.MappingNames, std::vector<std::string>{"FsasmLib:IPC:BEEF:1"});
  EXPECT_EQ(link.LinkWindow, FakeServer::Window());
  EXPECT_EQ(link.LinkMessage, fake.RegisteredMessage);
  EXPECT_NE(link.LinkAtom, 0);
  EXPECT_NE(link.LinkMapping, nullptr);
  EXPECT_EQ(link.LinkView, fake.LastBlock());
  EXPECT_EQ(link.LinkNext, link.LinkView);
  EXPECT_EQ(fake.LiveAtoms(), 1);
  EXPECT_EQ(fake.LiveMappings(), 1);
  EXPECT_EQ(fake.LiveViews(), 1);
}

// What LinkOpen leaves when `failed` is the first call that failed.
struct OpenOutcome {
  LinkResult code;
  bool usesCounter;  // the call got past the registered message and advanced MappingCounter
  bool keepsWindow;  // LinkWindow still holds the server window
  // The release calls expected in the fake's log, in order.
  std::vector<std::string> releases;
};

// Maps the first failed call to the state LinkOpen must leave. The further the open got, the more
// it has to give back; resources never obtained must not appear among the releases.
OpenOutcome ExpectedOpen(ServiceCall failed, FailingServices::Mode mode) {
  switch (failed) {
    case ServiceCall::None:
      return {LinkOk, true, true, {}};
    case ServiceCall::FindWindowByClass:
      return {LinkNoSim, false, false, {}};
    case ServiceCall::RegisterMessage:
      // Nothing has been created yet, so there is nothing to release and the window already found
      // stays in LinkWindow. From the atom onwards a failure clears the window as well.
      return {LinkRegisterFailed, false, true, {}};
    case ServiceCall::AddAtom:
      return {LinkAtomFailed, true, false, {}};
    case ServiceCall::CreateMapping:
      return {LinkMappingFailed, true, false, {"DeleteAtom"}};
    case ServiceCall::MapView:
      return {LinkViewFailed, true, false, {"DeleteAtom", "CloseMapping"}};
    case ServiceCall::Send:
      // One failed send is tried again; nine in a row, with no error left behind, time out.
      if (mode == FailingServices::Mode::Once) return {LinkOk, true, true, {}};
      return {LinkTimedOut, true, false, {"DeleteAtom", "UnmapView", "CloseMapping"}};
  }
  // Reached only for a value outside the cases above.
  return {};
}

// Every call that LinkOpen makes, failed in turn, once and from then on, on a server that answers
// the versions at once and on one that needs three passes. Expectations follow from which call
// failed, not from its number, so the loop holds whatever order the calls come in.
TEST(LinkOpenFaults, EveryCallFailedInTurnLeavesWhatTheOpeningTableSays) {
  // Collects which calls were really failed, so the check after the loops notices a call that the
  // rounds never reached.
  std::set<ServiceCall> failedCalls;
  for (const int passes : {1, 3}) {
    for (const auto mode : {FailingServices::Mode::Once, FailingServices::Mode::FromThenOn}) {
      int calls = 0;  // what a clean open makes, known after the round with failAt 0
      // The round with failAt 0 fails nothing and counts the calls of a clean open; later rounds
      // run from 1 up to that count. The first half of the condition lets that round start while
      // calls is still 0.
      for (int failAt = 0; failAt == 0 || failAt <= calls; ++failAt) {
        SCOPED_TRACE(::testing::Message() << passes << " passes, "
                                          << (mode == FailingServices::Mode::Once ? "once" : "on")
                                          << ", call " << failAt);
        // Each round starts with counter 0: the preparing open takes 1, so the open under test
        // takes 2 if it gets that far.
        MappingCounter = 0;
        FakeServer fake;
        TLinkState link;
        link.UseLinkServices(fake);
        LinkResult result;
        ASSERT_TRUE(link.LinkOpen(0, result));  // leaves version words behind
        link.LinkClose();
        fake.Calls.clear();
        // Counts from the exchanges already made: with passes at 3, the third exchange of the next
        // open is the first to bring the version words.
        fake.VersionsReadyFromExchange = fake.Exchanges + passes;

        FailingServices failing(fake, failAt, mode);
        link.UseLinkServices(failing);
        // A code that no row of ExpectedOpen gives, so a result left unset is noticed.
        result = LinkAreaFull;
        const bool opened = link.LinkOpen(0, result);
        if (failAt == 0) calls = failing.Calls();
        const OpenOutcome expected = ExpectedOpen(failing.FirstFailed(), mode);
        failedCalls.insert(failing.FirstFailed());

        EXPECT_EQ(result, expected.code);
        EXPECT_EQ(opened, expected.code == LinkOk);
        // Still 1 when the window or the message failed, as those steps come before the counter is
        // advanced.
        EXPECT_EQ(MappingCounter, expected.usesCounter ? 2u : 1u);
        EXPECT_EQ(link.LinkWindow, expected.keepsWindow ? FakeServer::Window() : nullptr);
        EXPECT_EQ(fake.Calls, expected.releases);
        const int held = opened ? 1 : 0;
        EXPECT_EQ(link.LinkView != nullptr, opened);
        EXPECT_EQ(link.LinkAtom != 0, opened);
        EXPECT_EQ(link.LinkMapping != nullptr, opened);
        EXPECT_EQ(fake.LiveAtoms(), held);
        EXPECT_EQ(fake.LiveMappings(), held);
        EXPECT_EQ(fake.LiveViews(), held);
        // A failure before the handshake must leave zeros, not the words of the preparing open.
        // Time-outs happen inside the handshake, and the words they leave are checked by
        // LinkHandshakeFailure.
        if (!opened && expected.code != LinkTimedOut) {
          EXPECT_EQ(link.BridgeVersion, 0u);
          EXPECT_EQ(link.SimVersion, 0u);
        }

        // The next open takes the next unused counter value for a fresh name.
        link.LinkClose();
        link.UseLinkServices(fake);
        ASSERT_TRUE(link.LinkOpen(0, result));
        // A counter value is spent even when the open using it fails. After a failed atom the
        // values run 1, 2, 3; after a missing window 2 was never taken and is used now.
        const std::string expectedName =
            NameFor(fake.ClientProcessId, expected.usesCounter ? 3 : 2);
        EXPECT_EQ(fake.AtomNames.back(), expectedName);
        EXPECT_EQ(fake.MappingNames.back(), expectedName);
      }
    }
  }
  // None stands for the clean round; the other six are the calls an open depends on.
  EXPECT_EQ(failedCalls, (std::set<ServiceCall>{ServiceCall::None, ServiceCall::FindWindowByClass,
                                                ServiceCall::RegisterMessage, ServiceCall::AddAtom,
                                                ServiceCall::CreateMapping, ServiceCall::MapView,
                                                ServiceCall::Send}))
      << "every call that can fail was failed";
}

// A block that already exists under the name belongs to someone else. The open must refuse it
// before mapping a view or sending, yet still close the handle it received, hence DeleteAtom and
// CloseMapping without UnmapView.
TEST_F(LinkTest, MappingNameTakenGives5AndClosesTheHandleToTheOtherBlock) {
  fake.MappingAlreadyExists = true;
  LinkResult result = LinkOk;
  EXPECT_FALSE(link.LinkOpen(0, result));
  EXPECT_EQ(result, LinkMappingFailed);
  EXPECT_EQ(fake.Calls, (std::vector<std::string>{"DeleteAtom", "CloseMapping"}));
  EXPECT_EQ(fake.SendAttempts, 0);
  ExpectClosedAndReleased();
  ASSERT_TRUE(Open());
  // The refused name used up counter 1, so the retry does not run into it again.
  EXPECT_EQ(fake.AtomNames.back(), "FsasmLib:IPC:1A4:2");
}

TEST_F(LinkTest, OpenOnAnOpenLinkGives1AndChangesNothing) {
  fake.SimWord = 0xFADE0003;
  ASSERT_TRUE(Open());
  fake.Set<std::uint32_t>(0x100, 0x600DF00D);
  std::uint32_t value = 0;
  LinkResult result;
  ASSERT_TRUE(link.LinkRead(0x100, 4, &value, result));

  const auto window = link.LinkWindow;
  const auto message = link.LinkMessage;
  const auto atom = link.LinkAtom;
  const auto mapping = link.LinkMapping;
  const auto view = link.LinkView;
  const auto next = link.LinkNext;
  const int exchanges = fake.Exchanges;
  // The server now reports simulator 6 and the second open asks for 6. SimVersion staying at 3
  // shows that an open link refuses at once, without asking the server again.
  fake.SimWord = 0xFADE0006;

  result = LinkOk;
  EXPECT_FALSE(link.LinkOpen(6, result));
  EXPECT_EQ(result, LinkAlreadyOpen);
  EXPECT_EQ(link.BridgeVersion, 0x19980005u);
  EXPECT_EQ(link.SimVersion, 3u);
  EXPECT_EQ(link.LinkWindow, window);
  EXPECT_EQ(link.LinkMessage, message);
  EXPECT_EQ(link.LinkAtom, atom);
  EXPECT_EQ(link.LinkMapping, mapping);
  EXPECT_EQ(link.LinkView, view);
  // The cursor still stands behind the queued read; resetting it would silently drop the caller's
  // request.
  EXPECT_EQ(link.LinkNext, next);
  EXPECT_EQ(MappingCounter, 1u);
  EXPECT_EQ(fake.Exchanges, exchanges);
  EXPECT_EQ(fake.AtomNames.size(), 1u);

  // The queued read survived and still goes out.
  ASSERT_TRUE(link.LinkProcess(result).Answered());
  EXPECT_EQ(value, 0x600DF00Du);
}

// The words the server answers and which of its windows exist.
struct VersionCase {
  const char* name;
  bool window;
  bool oldWindow;
  std::uint32_t bridge;
  std::uint32_t simWord;
  LinkResult expected;
};

class LinkVersions : public LinkTest, public ::testing::WithParamInterface<VersionCase> {};

// Opens with requested simulator 0, which accepts any number, so only the bridge word and the
// simulator word's tag decide.
TEST_P(LinkVersions, AcceptOnlyAKnownBridgeAndSimulatorWord) {
  const VersionCase& c = GetParam();
  fake.HasWindow = c.window;
  fake.HasOldWindow = c.oldWindow;
  fake.BridgeVersion = c.bridge;
  fake.SimWord = c.simWord;

  LinkResult result = c.expected == LinkOk ? LinkBadVersion : LinkOk;
  EXPECT_EQ(link.LinkOpen(0, result), c.expected == LinkOk);
  EXPECT_EQ(result, c.expected);
  // Non-zero words end the handshake even when they are unacceptable; a wrong version is not asked
  // for again.
  EXPECT_EQ(fake.Exchanges, 1) << "both words came with the first answer";
  EXPECT_EQ(link.BridgeVersion, c.bridge);
  if (c.expected == LinkOk) {
    // On success only the low half is kept as the simulator number: 0xFADEFFFF becomes 0xFFFF.
    EXPECT_EQ(link.SimVersion, c.simWord & 0xFFFF);
    // The old window is used only when the new one is missing.
    EXPECT_EQ(link.LinkWindow, c.window ? FakeServer::Window() : FakeServer::OldWindow());
    EXPECT_NE(link.LinkView, nullptr);
    EXPECT_EQ(link.LinkNext, link.LinkView);
  } else {
    // The reduction to the low half comes after acceptance, so 0xFADF0006 stays whole. The same
    // holds when only the bridge was refused.
    EXPECT_EQ(link.SimVersion, c.simWord) << "a refused word is kept as read";
    ExpectClosedAndReleased();
    EXPECT_EQ(MappingCounter, 1u);
  }
}

// The bridge word is compared as unsigned: 0x19980005 is the lowest accepted, and 0x80000000
// passes although it would be negative as a signed number. The simulator word needs 0xFADE in its
// high half, with any low half. The same refusals give LinkServerNotRunning instead of
// LinkBadVersion when only the old window exists.
INSTANTIATE_TEST_SUITE_P(
    Servers, LinkVersions,
    ::testing::Values(
        VersionCase{"LowestAcceptedBridge", true, false, 0x19980005, 0xFADE0006, LinkOk},
        VersionCase{"BridgeWithTopBitSet", true, false, 0x80000000, 0xFADE0001, LinkOk},
        VersionCase{"LargestBridge", true, false, 0xFFFFFFFF, 0xFADE0002, LinkOk},
        VersionCase{"SimulatorNumberZero", true, false, 0x19980005, 0xFADE0000, LinkOk},
        VersionCase{"SimulatorNumberLargest", true, false, 0x19980005, 0xFADEFFFF, LinkOk},
        VersionCase{"OldWindowOnlyGoodServer", false, true, 0x19980005, 0xFADE0006, LinkOk},
        VersionCase{"BothWindowsPreferTheNewOne", true, true, 0x19980005, 0xFADE0006, LinkOk},
        VersionCase{"BridgeTooOld", true, false, 0x19980004, 0xFADE0006, LinkBadVersion},
        VersionCase{"BridgeTooOldBehindOldWindow", false, true, 0x19980004, 0xFADE0006,
                    LinkServerNotRunning},
        VersionCase{"BridgeTooOldBehindBothWindows", true, true, 0x00000001, 0xFADE0006,
                    LinkBadVersion},
        VersionCase{"SimulatorTagOffByOne", true, false, 0x19980005, 0xFADF0006, LinkBadVersion},
        VersionCase{"SimulatorTagInLowHalf", true, false, 0x19980005, 0x0006FADE, LinkBadVersion},
        VersionCase{"SimulatorTagMissingBehindOldWindow", false, true, 0x19980005, 0x00010006,
                    LinkServerNotRunning}),
    CaseName);

// The exchange from which the server has its version words ready.
struct HandshakeCase {
  const char* name;
  // Exchanges count from 1, so 1 means ready with the first answer and 6 is one later than an open
  // will wait.
  int readyFrom;
  bool oldWindow;
  int expectedExchanges;
  LinkResult expected;
};

class LinkHandshake : public LinkTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(LinkHandshake, PassesUntilBothWordsArriveAtMostFive) {
  const HandshakeCase& c = GetParam();
  fake.VersionsReadyFromExchange = c.readyFrom;
  fake.HasWindow = !c.oldWindow;
  fake.HasOldWindow = c.oldWindow;
  std::vector<std::vector<std::uint8_t>> sent;
  // Copies the start of the block at every exchange, because later passes build their requests in
  // the same place. 64 bytes are enough for the longest pass, which ends with its terminator at
  // bytes 54 to 57.
  fake.OnExchange = [&] {
    const std::uint8_t* block = fake.LastBlock();
    sent.emplace_back(block, block + 64);
  };

  LinkResult result = LinkOk;
  EXPECT_EQ(link.LinkOpen(0, result), c.expected == LinkOk);
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(fake.Exchanges, c.expectedExchanges);
  EXPECT_EQ(fake.SendAttempts, c.expectedExchanges);
  // These pauses belong to the handshake, not to failed sends: every send here succeeds at the
  // first attempt. Ready on the third exchange means 3 pauses and 300 ms.
  EXPECT_EQ(fake.Pauses, c.expectedExchanges) << "one pause after every pass, the last too";
  EXPECT_EQ(fake.PausedMs, 100u * c.expectedExchanges);
  EXPECT_EQ(fake.LibVersionWrites, 1);
  EXPECT_EQ(fake.LibVersion, 1004);
  if (c.expected != LinkOk) ExpectClosedAndReleased();

  // Every pass reads the bridge word, then the simulator word; only the first writes our version.
  ASSERT_EQ(sent.size(), std::size_t(c.expectedExchanges));
  for (std::size_t pass = 0; pass < sent.size(); ++pass) {
    SCOPED_TRACE(::testing::Message() << "pass " << pass + 1);
    const std::uint8_t* b = sent[pass].data();
    // A read record is a 16-byte header plus its data, so a 4-byte read takes 20 bytes and the
    // second one starts at 20.
    EXPECT_EQ(Area::Load32(b + 0), Area::IdRead);
    EXPECT_EQ(Area::Load32(b + 4), 0x3304u);
    EXPECT_EQ(Area::Load32(b + 8), 4u);
    EXPECT_EQ(Area::Load32(b + 20), Area::IdRead);
    EXPECT_EQ(Area::Load32(b + 24), 0x3308u);
    EXPECT_EQ(Area::Load32(b + 28), 4u);
    if (pass == 0) {
      // The write follows the two reads at 40. Its header is 12 bytes, which puts the two data
      // bytes at 52 and 53 and the terminator at 54.
      EXPECT_EQ(Area::Load32(b + 40), Area::IdWrite);
      EXPECT_EQ(Area::Load32(b + 44), 0x330Au);
      EXPECT_EQ(Area::Load32(b + 48), 2u);
      EXPECT_EQ(b[52], 0xEC);  // 1004, little-endian
      EXPECT_EQ(b[53], 0x03);
      EXPECT_EQ(Area::Load32(b + 54), 0u);
    } else {
      // Without the write, the terminator stands directly behind the two reads.
      EXPECT_EQ(Area::Load32(b + 40), 0u);
    }
  }
}

// The limit is five passes: ready on the fifth still opens, ready on the sixth ends with
// LinkBadVersion after five exchanges. The 1000 is simply never reached.
INSTANTIATE_TEST_SUITE_P(
    Servers, LinkHandshake,
    ::testing::Values(HandshakeCase{"ReadyAtOnce", 1, false, 1, LinkOk},
                      HandshakeCase{"ReadyOnThirdExchange", 3, false, 3, LinkOk},
                      HandshakeCase{"ReadyOnFifthExchange", 5, false, 5, LinkOk},
                      HandshakeCase{"ReadyOneTooLate", 6, false, 5, LinkBadVersion},
                      HandshakeCase{"NeverReady", 1000, false, 5, LinkBadVersion},
                      HandshakeCase{"NeverReadyBehindOldWindow", 1000, true, 5,
                                    LinkServerNotRunning}),
    CaseName);

// One non-zero word is not enough to stop early. All five passes run, and the bridge word that did
// arrive stays readable after the failure.
TEST_F(LinkTest, HandshakeGoesOnWhileOnlyOneWordIsThere) {
  fake.SimWord = 0;  // the bridge answers, the simulator never does
  LinkResult result = LinkOk;
  EXPECT_FALSE(link.LinkOpen(0, result));
  EXPECT_EQ(result, LinkBadVersion);
  EXPECT_EQ(fake.Exchanges, 5);
  EXPECT_EQ(link.BridgeVersion, 0x19980005u);
  EXPECT_EQ(link.SimVersion, 0u);
}

// A handshake exchange that fails; the words keep what earlier answers brought.
struct HandshakeFailure {
  const char* name;
  std::function<void(FakeServer&)> fault;
  LinkResult code;
  // BridgeVersion after the failure: 0 if no exchange was answered properly, otherwise the word
  // from an earlier pass.
  std::uint32_t bridgeLeft;
  int pauses;
};

class LinkHandshakeFailure : public LinkTest,
                             public ::testing::WithParamInterface<HandshakeFailure> {};

// A failed exchange ends the handshake at once and its code becomes the result of the open,
// without being turned into a version error. By then everything is held, so all three resources
// are released.
TEST_P(LinkHandshakeFailure, ClosesTheLinkWithTheExchangeCode) {
  const HandshakeFailure& c = GetParam();
  c.fault(fake);
  LinkResult result = LinkOk;
  EXPECT_FALSE(link.LinkOpen(0, result));
  EXPECT_EQ(result, c.code);
  EXPECT_EQ(link.BridgeVersion, c.bridgeLeft);
  EXPECT_EQ(link.SimVersion, 0u);
  EXPECT_EQ(fake.Pauses, c.pauses);
  EXPECT_EQ(MappingCounter, 1u);
  ExpectClosedAndReleased();
  EXPECT_EQ(fake.Calls, (std::vector<std::string>{"DeleteAtom", "UnmapView", "CloseMapping"}));
}

// The 9 pauses are those of the nine failed attempts within one exchange. A refused reply is
// neither retried nor followed by a pause, so refusal on the first pass gives 0. In the last row
// the first pass succeeds and pauses once, then the reply word 2 meets the second pass, which
// simulator word 0 had made necessary.
INSTANTIATE_TEST_SUITE_P(
    Servers, LinkHandshakeFailure,
    ::testing::Values(HandshakeFailure{"SendsTimeOut", [](FakeServer& f) { f.FailSends = -1; },
                                       LinkTimedOut, 0, 9},
                      HandshakeFailure{"SendsFail",
                                       [](FakeServer& f) {
                                         f.FailSends = -1;
                                         f.SendError = 1400;
                                       },
                                       LinkSendFailed, 0, 9},
                      HandshakeFailure{"ServerRefuses", [](FakeServer& f) { f.ReplyWord = 0; },
                                       LinkBadData, 0, 0},
                      HandshakeFailure{"ServerRefusesTheSecondPass",
                                       [](FakeServer& f) {
                                         f.SimWord = 0;
                                         f.OnExchange = [&f] {
                                           if (f.Exchanges == 1) f.ReplyWord = 2;
                                         };
                                       },
                                       LinkBadData, 0x19980005, 1}),
    CaseName);

struct RequestedSimCase {
  std::uint32_t simWord;
  std::uint32_t requested;
  bool accepted;
};

// Requested 0 means any simulator. Otherwise the whole requested number is compared with the low
// half of the word, so 0x10006 and 0xFADE0006 do not match 6 although their low halves do.
TEST_F(LinkTest, RequestedSimulatorMustMatchTheLowHalfOfTheWord) {
  const RequestedSimCase cases[] = {
      {0xFADE0006, 0, true},           {0xFADE0006, 6, true},
      {0xFADE0001, 1, true},           {0xFADEFFFF, 0xFFFF, true},
      {0xFADE0006, 5, false},          {0xFADE0006, 0x10006, false},
      {0xFADE0006, 0xFADE0006, false}, {0xFADE0000, 0xFFFFFFFF, false},
  };
  for (const RequestedSimCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "word 0x" << c.simWord << " requested 0x" << c.requested);
    // An accepted case leaves the link open, and the next open would then give LinkAlreadyOpen. On
    // the first round, and after a refusal, this releases nothing.
    link.LinkClose();
    fake.SimWord = c.simWord;
    LinkResult result = c.accepted ? LinkWrongSim : LinkOk;
    EXPECT_EQ(link.LinkOpen(c.requested, result), c.accepted);
    EXPECT_EQ(result, c.accepted ? LinkOk : LinkWrongSim);
    // The simulator number is stored before it is compared, so a caller refused with LinkWrongSim
    // can still see which simulator is running.
    EXPECT_EQ(link.SimVersion, c.simWord & 0xFFFF);
    EXPECT_EQ(link.BridgeVersion, 0x19980005u);
    if (c.accepted) {
      EXPECT_NE(link.LinkView, nullptr);
    } else {
      ExpectClosedAndReleased();
    }
  }
}
