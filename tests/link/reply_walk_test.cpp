// The reply walk: which values reach which destinations after an answered exchange, and that a
// reply disagreeing with the batch that was queued delivers nothing at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "link/request_area.h"
#include "tests/link/link_fixture.h"
#include "tests/support/case_names.h"

// A cut reply is answered but not whole, so the outcome has no truth of its own: `if (outcome)`,
// `!outcome` and a conversion to bool do not compile, and each caller names Answered() or Whole().
static_assert(!std::is_constructible_v<bool, ExchangeOutcome>);
static_assert(!std::is_convertible_v<ExchangeOutcome, bool>);

TEST_F(LinkTest, UnansweredReadDeliversZeros) {
  ASSERT_TRUE(Open());
  fake.Set<std::uint64_t>(0x560, 0x1122334455667788);
  fake.Set<std::uint32_t>(0x580, 0x0BADF00D);
  fake.UnansweredReads = {0x560};
  std::uint64_t latitude = ~0ull;
  std::uint32_t heading = 0;
  LinkResult result;
  ASSERT_TRUE(link.LinkRead(0x560, 8, &latitude, result));
  ASSERT_TRUE(link.LinkRead(0x580, 4, &heading, result));
  ASSERT_TRUE(link.LinkProcess(result).Answered());
  EXPECT_EQ(latitude, 0u);
  EXPECT_EQ(heading, 0x0BADF00Du);
}

TEST_F(LinkTest, TwoReadsOfOneOffsetFillTwoDestinations) {
  ASSERT_TRUE(Open());
  fake.Set<std::uint64_t>(0x568, 0xA1B2C3D4E5F60718);
  std::uint64_t first = 0, second = 0;
  LinkResult result;
  ASSERT_TRUE(link.LinkRead(0x568, 8, &first, result));
  ASSERT_TRUE(link.LinkRead(0x568, 8, &second, result));
  ASSERT_TRUE(link.LinkProcess(result).Answered());
  EXPECT_EQ(first, 0xA1B2C3D4E5F60718u);
  EXPECT_EQ(second, 0xA1B2C3D4E5F60718u);
}

TEST_F(LinkTest, LaterReadIntoTheSameDestinationWins) {
  ASSERT_TRUE(Open());
  fake.Set<std::uint32_t>(0x100, 0x11111111);
  fake.Set<std::uint32_t>(0x200, 0x22222222);
  for (const auto& [firstOffset, secondOffset] : {std::pair{0x100u, 0x200u}, {0x200u, 0x100u}}) {
    std::uint32_t value = 0;
    LinkResult result;
    ASSERT_TRUE(link.LinkRead(firstOffset, 4, &value, result));
    ASSERT_TRUE(link.LinkRead(secondOffset, 4, &value, result));
    ASSERT_TRUE(link.LinkProcess(result).Answered());
    EXPECT_EQ(value, fake.Get<std::uint32_t>(secondOffset));
  }
}

TEST_F(LinkTest, DestinationKeepsItsContentUntilTheExchangeSucceeds) {
  ASSERT_TRUE(Open());
  fake.Set<std::uint16_t>(0x366, 1);
  std::uint16_t onGround = 0x7777;
  bool seenDuringExchange = false;
  fake.OnExchange = [&] {
    seenDuringExchange = true;
    EXPECT_EQ(onGround, 0x7777) << "zeroing belongs in the block, not at the destination";
  };
  LinkResult result;
  ASSERT_TRUE(link.LinkRead(0x366, 2, &onGround, result));
  EXPECT_EQ(onGround, 0x7777);
  ASSERT_TRUE(link.LinkProcess(result).Answered());
  EXPECT_TRUE(seenDuringExchange);
  EXPECT_EQ(onGround, 1);
}

// The id of one of four reads (or of the terminator) is replaced after the server answered.
struct StrangeIdCase {
  const char* name;
  int record;
  std::uint32_t id;
};

class LinkStrangeId : public LinkTest, public ::testing::WithParamInterface<StrangeIdCase> {};

TEST_P(LinkStrangeId, EndsTheWalkThereDeliveringOnlyWhatCameBefore) {
  const StrangeIdCase& c = GetParam();
  ASSERT_TRUE(Open());
  std::uint32_t values[4];
  LinkResult result;
  for (std::uint32_t i = 0; i < 4; ++i) {
    fake.Set<std::uint32_t>(0x100 + 4 * i, 0x1000 + i);
    values[i] = 0xEEEEEEEE;
    ASSERT_TRUE(link.LinkRead(0x100 + 4 * i, 4, &values[i], result));
  }
  fake.Tamper = SetField(c.record, Area::ReadIdPos, c.id);

  result = LinkBadData;
  const ExchangeOutcome outcome = link.LinkProcess(result);
  EXPECT_TRUE(outcome.Answered()) << "a cut reply is still an answered exchange";
  EXPECT_EQ(result, LinkOk);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(values[i], i < c.record ? 0x1000u + i : 0xEEEEEEEEu) << "record " << i;
  // What the caller is told, in the value it checks: how far the reply reached, and why it stopped.
  const bool cut = c.record < 4;  // at the terminator, every record was delivered
  EXPECT_EQ(outcome.Delivered(), static_cast<std::uint32_t>(c.record));
  EXPECT_EQ(outcome.Queued(), 4u);
  EXPECT_EQ(outcome.Whole(), !cut);
  EXPECT_EQ(outcome.Cut(), cut);
  EXPECT_EQ(outcome.Check(), !cut        ? ReplyCheck::Passed
                             : c.id == 0 ? ReplyCheck::CutAtZeroId
                                         : ReplyCheck::CutAtUnknownId);
  EXPECT_EQ(Area::Load32(link.LinkView + RecordPos(link.LinkView, c.record)), 0u)
      << "the id is cleared in the block";
  EXPECT_EQ(link.LinkNext, link.LinkView);
}

INSTANTIATE_TEST_SUITE_P(Replies, LinkStrangeId,
                         ::testing::Values(StrangeIdCase{"ThirdIsThree", 2, 3},
                                           StrangeIdCase{"ThirdIsAllOnes", 2, 0xFFFFFFFF},
                                           StrangeIdCase{"ThirdIsHighByte", 2, 0x01000000},
                                           StrangeIdCase{"ThirdIsZero", 2, 0},
                                           StrangeIdCase{"FirstIsUnknown", 0, 7},
                                           StrangeIdCase{"LastIsUnknown", 3, 0x80000001},
                                           StrangeIdCase{"TerminatorIsUnknown", 4, 9}),
                         CaseName);

// Edits to a valid reply to the batch: read a (4 bytes), write (2 bytes), read b (8 bytes), and
// the check that must refuse each.
struct HostileCase {
  const char* name;
  AreaEdit edit;
  ReplyCheck refusedBy;
};

class LinkHostileReply : public LinkTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(LinkHostileReply, DeliversNothingGivesBadDataAndDropsTheBatch) {
  ASSERT_TRUE(Open());
  fake.Set<std::uint32_t>(0x100, 0xAAAAAAAA);
  fake.Set<std::uint64_t>(0x200, 0xBBBBBBBBBBBBBBBB);
  std::uint32_t a = 0x12345678;
  std::uint64_t b = 0x0123456789ABCDEF;
  const std::uint16_t data = 0x4242;
  LinkResult result;
  ASSERT_TRUE(link.LinkRead(0x100, 4, &a, result));
  ASSERT_TRUE(link.LinkWrite(0x300, 2, &data, result));
  ASSERT_TRUE(link.LinkRead(0x200, 8, &b, result));
  fake.Tamper = GetParam().edit;

  result = LinkOk;
  const ExchangeOutcome outcome = link.LinkProcess(result);
  EXPECT_FALSE(outcome.Answered());
  EXPECT_EQ(result, LinkBadData);
  EXPECT_EQ(outcome.Code(), LinkBadData);
  EXPECT_EQ(outcome.Check(), GetParam().refusedBy);
  EXPECT_EQ(outcome.Delivered(), 0u);
  EXPECT_EQ(a, 0x12345678u);
  EXPECT_EQ(b, 0x0123456789ABCDEFu);

  // The link stays open with an empty area, and the next batch is judged on its own.
  fake.Tamper = nullptr;
  EXPECT_NE(link.LinkView, nullptr);
  result = LinkOk;
  EXPECT_FALSE(link.LinkProcess(result).Answered());
  EXPECT_EQ(result, LinkNoRequests);
  ASSERT_TRUE(link.LinkRead(0x100, 4, &a, result));
  const ExchangeOutcome next = link.LinkProcess(result);
  EXPECT_TRUE(next.Whole());
  EXPECT_EQ(next.Check(), ReplyCheck::Passed);
  EXPECT_EQ(a, 0xAAAAAAAAu);
}

// The tags are what ties a value to its destination: two reads of one size whose tags come back
// exchanged (latitude and longitude, say) would land each in the other's place, so the reply is
// refused. With every tag the same, or the comparison skipped, this reply would pass.
TEST_F(LinkTest, ReadsOfOneSizeWithTheirTagsExchangedAreRefused) {
  ASSERT_TRUE(Open());
  fake.Set<std::uint64_t>(0x560, 0x1111111111111111);
  fake.Set<std::uint64_t>(0x568, 0x2222222222222222);
  fake.Set<std::uint16_t>(0x366, 1);
  std::uint16_t onGround = 0x7777;
  std::uint64_t latitude = 0xAAAA, longitude = 0xBBBB;
  LinkResult result;
  ASSERT_TRUE(link.LinkRead(0x366, 2, &onGround, result));
  ASSERT_TRUE(link.LinkRead(0x560, 8, &latitude, result));
  ASSERT_TRUE(link.LinkRead(0x568, 8, &longitude, result));
  fake.Tamper = [](std::uint8_t* block) {
    std::uint8_t* first = block + RecordPos(block, 1) + Area::ReadDestPos;
    std::uint8_t* second = block + RecordPos(block, 2) + Area::ReadDestPos;
    const std::uint32_t tag = Area::Load32(first);
    Area::Store32(first, Area::Load32(second));
    Area::Store32(second, tag);
  };

  const ExchangeOutcome outcome = link.LinkProcess(result);
  EXPECT_FALSE(outcome.Answered());
  EXPECT_EQ(result, LinkBadData);
  EXPECT_EQ(outcome.Check(), ReplyCheck::DestinationChanged);
  EXPECT_EQ(outcome.Delivered(), 0u);
  EXPECT_EQ(onGround, 0x7777);
  EXPECT_EQ(latitude, 0xAAAAu);
  EXPECT_EQ(longitude, 0xBBBBu);
}

// A size too large for the block is refused as a changed size before any bound is reached: the
// queued sizes always fit.
INSTANTIATE_TEST_SUITE_P(
    Replies, LinkHostileReply,
    ::testing::Values(
        HostileCase{"FirstReadSizeGrown", SetField(0, Area::ReadSizePos, 5),
                    ReplyCheck::SizeChanged},
        HostileCase{"FirstReadSizeShrunk", SetField(0, Area::ReadSizePos, 3),
                    ReplyCheck::SizeChanged},
        HostileCase{"FirstReadSizeZeroed", SetField(0, Area::ReadSizePos, 0),
                    ReplyCheck::SizeChanged},
        HostileCase{"LastReadSizeShrunk", SetField(2, Area::ReadSizePos, 4),
                    ReplyCheck::SizeChanged},
        HostileCase{"WriteSizeChanged", SetField(1, Area::WriteSizePos, 0),
                    ReplyCheck::SizeChanged},
        HostileCase{"FirstReadDestinationMoved", BumpField(0, Area::ReadDestPos, 4),
                    ReplyCheck::DestinationChanged},
        HostileCase{"LastReadDestinationTopBitFlipped", BumpField(2, Area::ReadDestPos, 0x80000000),
                    ReplyCheck::DestinationChanged},
        HostileCase{"LastReadDestinationZeroed", SetField(2, Area::ReadDestPos, 0),
                    ReplyCheck::DestinationChanged},
        HostileCase{"FirstReadTurnedIntoWrite", SetField(0, Area::ReadIdPos, Area::IdWrite),
                    ReplyCheck::KindChanged},
        HostileCase{"WriteTurnedIntoRead", SetField(1, Area::WriteIdPos, Area::IdRead),
                    ReplyCheck::KindChanged},
        HostileCase{"LastReadRunsPastTheBlock", SetField(2, Area::ReadSizePos, 0x8000),
                    ReplyCheck::SizeChanged},
        HostileCase{"WriteRunsPastTheBlock", SetField(1, Area::WriteSizePos, 0x7FFFFFFF),
                    ReplyCheck::SizeChanged},
        HostileCase{"LastReadSizeWrapsTo32Bits", SetField(2, Area::ReadSizePos, 0xFFFFFFF0),
                    ReplyCheck::SizeChanged},
        HostileCase{"ExtraWriteBehindTheBatch", AppendRecord(3, Area::IdWrite, 0),
                    ReplyCheck::ExtraRecord},
        HostileCase{"ExtraReadBehindTheBatch", AppendRecord(3, Area::IdRead, 4),
                    ReplyCheck::ExtraRecord}),
    CaseName);

// One record laid by hand into a block of exactly the shared size, so that any step of the walk
// past its end shows up under the address sanitizer.
struct PlainWalkCase {
  const char* name;
  std::uint32_t id;
  std::uint32_t size;
  ReplyCheck refusedBy;  // Passed: delivered
};

class PlainWalk : public ::testing::TestWithParam<PlainWalkCase> {};

TEST_P(PlainWalk, FollowsARecordOnlyWhileItStaysInsideTheBlock) {
  const PlainWalkCase& c = GetParam();
  std::vector<std::uint8_t> block(Area::LinkAreaSize, 0);
  std::vector<std::uint8_t> destination(Area::LinkAreaSize, 0xEE);
  for (std::size_t i = Area::ReadHeaderSize; i < block.size(); ++i) block[i] = std::uint8_t(i);

  QueueTable table;
  table.count = 1;
  table.records[0] = {c.id == Area::IdRead ? destination.data() : nullptr, c.size, c.id};
  Area::Store32(block.data() + Area::ReadIdPos, c.id);
  Area::Store32(block.data() + Area::ReadSizePos, c.size);
  Area::Store32(block.data() + Area::ReadDestPos, DestinationTag(0));
  const std::uint64_t end =
      std::uint64_t(c.id == Area::IdRead ? Area::ReadHeaderSize : Area::WriteHeaderSize) + c.size;
  if (end + 4 <= block.size()) Area::Store32(block.data() + end, Area::IdEnd);

  const bool delivered = c.refusedBy == ReplyCheck::Passed;
  const ExchangeOutcome outcome = WalkReply(block.data(), table, 1);
  EXPECT_EQ(outcome.Code(), delivered ? LinkOk : LinkBadData);
  EXPECT_EQ(outcome.Check(), c.refusedBy);
  EXPECT_EQ(outcome.Delivered(), delivered ? 1u : 0u);
  if (delivered && c.id == Area::IdRead) {
    EXPECT_EQ(std::memcmp(destination.data(), block.data() + Area::ReadHeaderSize, c.size), 0);
  } else {
    EXPECT_EQ(destination[0], 0xEE);
    EXPECT_EQ(destination[destination.size() - 1], 0xEE);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, PlainWalk,
                         ::testing::Values(
                             // The terminator in the block's last four bytes is still inside it.
                             PlainWalkCase{"ReadEndingAtTheLastTerminator", Area::IdRead,
                                           0x8000 - 16 - 4, ReplyCheck::Passed},
                             PlainWalkCase{"WriteEndingAtTheLastTerminator", Area::IdWrite,
                                           0x8000 - 12 - 4, ReplyCheck::Passed},
                             PlainWalkCase{"ReadLeavingNoRoomForAnId", Area::IdRead,
                                           0x8000 - 16 - 3, ReplyCheck::IdOutsideBlock},
                             PlainWalkCase{"ReadFillingTheBlock", Area::IdRead, 0x8000 - 16,
                                           ReplyCheck::IdOutsideBlock},
                             PlainWalkCase{"ReadOneBytePastTheBlock", Area::IdRead, 0x8000 - 15,
                                           ReplyCheck::DataOutsideBlock},
                             PlainWalkCase{"WriteLeavingNoRoomForAnId", Area::IdWrite,
                                           0x8000 - 12 - 2, ReplyCheck::IdOutsideBlock},
                             PlainWalkCase{"ReadSizeWrappingTo32Bits", Area::IdRead, 0xFFFFFFF0,
                                           ReplyCheck::DataOutsideBlock},
                             PlainWalkCase{"WriteOfLargestSize", Area::IdWrite, 0xFFFFFFFF,
                                           ReplyCheck::DataOutsideBlock}),
                         CaseName);

TEST(WalkReplyCount, RecordsBeyondAnEmptyBatchAreBadData) {
  std::vector<std::uint8_t> block(Area::LinkAreaSize, 0);
  QueueTable table;
  const ExchangeOutcome empty = WalkReply(block.data(), table, 0);
  EXPECT_TRUE(empty.Whole());
  EXPECT_EQ(empty.Check(), ReplyCheck::Passed);
  EXPECT_EQ(empty.Delivered(), 0u);
  Area::Store32(block.data(), Area::IdWrite);  // a write of size 0, then the zero id
  const ExchangeOutcome extra = WalkReply(block.data(), table, 0);
  EXPECT_EQ(extra.Code(), LinkBadData);
  EXPECT_EQ(extra.Check(), ReplyCheck::ExtraRecord);
}

// The last record's header ends at the block's last byte, or runs past it. A client never queues
// that far (the usable limit stops it), so the batch is laid by the queueing code itself with each
// record queued as if the area began at it: two writes fill the block up to `headerPos`, then one
// record of `id` and size 0. The walk sees the first LinkAreaSize bytes in a buffer of exactly that
// size, so any step past it trips the address sanitizer.
struct HeaderEdgeCase {
  const char* name;
  std::uint32_t id;
  std::uint32_t headerPos;
  ReplyCheck refusedBy;
};

class HeaderEdge : public ::testing::TestWithParam<HeaderEdgeCase> {};

TEST_P(HeaderEdge, HeaderIsFollowedOnlyWhileItEndsInsideTheBlock) {
  const HeaderEdgeCase& c = GetParam();
  std::vector<std::uint8_t> room(Area::LinkAreaSize + Area::ReadHeaderSize, 0xA5);
  const std::vector<std::uint8_t> filler(Area::LinkAreaSize, 0);
  QueueTable table;
  std::uint8_t* next = room.data();
  const auto queue = [&](std::uint32_t id, std::uint32_t size) {
    std::uint8_t* start = next;
    const LinkResult queued = id == Area::IdRead
                                  ? QueueRead(start, next, table, 0x100, size, nullptr)
                                  : QueueWrite(start, next, table, 0x200, size, filler.data());
    ASSERT_EQ(queued, LinkOk);
  };
  const std::uint32_t firstSize = 16000;
  queue(Area::IdWrite, firstSize);
  queue(Area::IdWrite, c.headerPos - 2 * Area::WriteHeaderSize - firstSize);
  ASSERT_EQ(next, room.data() + c.headerPos);
  queue(c.id, 0);

  std::vector<std::uint8_t> block(room.begin(), room.begin() + Area::LinkAreaSize);
  const ExchangeOutcome outcome = WalkReply(block.data(), table, table.count);
  EXPECT_EQ(outcome.Code(), LinkBadData);
  EXPECT_EQ(outcome.Check(), c.refusedBy);
  EXPECT_EQ(outcome.Delivered(), 0u);
}

// A header that fits is followed; what then refuses the reply is that no id fits behind it.
INSTANTIATE_TEST_SUITE_P(
    Blocks, HeaderEdge,
    ::testing::Values(HeaderEdgeCase{"WriteHeaderEndingAtTheLastByte", Area::IdWrite, 0x8000 - 12,
                                     ReplyCheck::IdOutsideBlock},
                      HeaderEdgeCase{"WriteHeaderOneBytePast", Area::IdWrite, 0x8000 - 11,
                                     ReplyCheck::HeaderOutsideBlock},
                      HeaderEdgeCase{"WriteHeaderFourBytesPast", Area::IdWrite, 0x8000 - 8,
                                     ReplyCheck::HeaderOutsideBlock},
                      HeaderEdgeCase{"ReadHeaderEndingAtTheLastByte", Area::IdRead, 0x8000 - 16,
                                     ReplyCheck::IdOutsideBlock},
                      HeaderEdgeCase{"ReadHeaderOneBytePast", Area::IdRead, 0x8000 - 15,
                                     ReplyCheck::HeaderOutsideBlock}),
    CaseName);
