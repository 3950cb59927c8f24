// Queuing reads and writes: the record bytes as the server sees them, the usable limit, and what a
// refused or misplaced call leaves behind.
#include "link/request_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <vector>

#include "hold/tick_reads.h"
#include "link/offsets.h"
#include "tests/link/link_fixture.h"
#include "tests/support/case_names.h"

namespace {

// Spells a value out as the four bytes the server reads, lowest first, by shifting instead of
// copying memory, so the expected bytes don't depend on the host's byte order. 0x3304 becomes 04
// 33 00 00.
std::vector<std::uint8_t> Le32(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Cuts an address to the 32 bits that a destination field can hold. This is the value a field
// would show if the pointer itself had been stored there.
std::uint32_t Low32(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Returns a copy, not a view, so a snapshot of the block stays as it was while later calls go on
// writing to the block.
std::vector<std::uint8_t> Bytes(const std::uint8_t* p, std::size_t n) { return {p, p + n}; }

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

// Calls the queueing functions directly on a plain buffer, with no link open, so each position can
// be worked out by hand. `next` moves forward with each queued record, and the caller places the
// terminator itself.
TEST(QueueRecords, AreLaidEndToEndLittleEndianWithZeroedReplySpace) {
  // A fresh block holds garbage; the client must zero the reply space itself.
  std::vector<std::uint8_t> area(Area::LinkAreaSize, 0xCD);
  std::uint8_t* view = area.data();
  std::uint8_t* next = view;
  QueueTable table;
  std::uint8_t destination[6];
  const std::uint8_t source[3] = {0xA1, 0xB2, 0xC3};

  ASSERT_EQ(QueueRead(view, next, table, 0x3304, 6, destination), LinkOk);
  // A read takes its 16-byte header plus room for the reply: 16 + 6 = 22.
  ASSERT_EQ(next, view + 22);
  // The write starts at an odd byte, right behind the read's reply space.
  ASSERT_EQ(QueueWrite(view, next, table, 0x12345678, 3, source), LinkOk);
  // A write takes a 12-byte header plus its data, with no padding before or after: 22 + 12 + 3 =
  // 37.
  ASSERT_EQ(next, view + 37);
  TerminateArea(next);

  const auto expected = Concat({Le32(1),
                                Le32(0x3304),
                                Le32(6),
                                Le32(1),  // the destination field: a tag, not the address
                                std::vector<std::uint8_t>(6, 0),  //
                                Le32(2),
                                Le32(0x12345678),
                                Le32(3),
                                {0xA1, 0xB2, 0xC3},
                                Le32(0)});
  EXPECT_EQ(Bytes(view, expected.size()), expected);
  // The terminator occupies bytes 37 to 40, so byte 41 is the first that must still hold the fill
  // value.
  EXPECT_EQ(view[expected.size()], 0xCD) << "nothing written behind the terminator";

  ASSERT_EQ(table.count, 2u);
  // The real pointer is kept only in the client's table, while the block carries the tag 1 for the
  // same record.
  EXPECT_EQ(table.records[0].destination, destination);
  EXPECT_EQ(table.records[0].size, 6u);
  EXPECT_EQ(table.records[0].id, Area::IdRead);
  EXPECT_EQ(table.records[1].size, 3u);
  EXPECT_EQ(table.records[1].id, Area::IdWrite);
}

TEST_F(LinkTest, TerminatorFollowsTheLastRecordWhenSent) {
  ASSERT_TRUE(Open());
  // With the fill in place, the four zero bytes expected behind the last record can't be left over
  // from an empty block; they must have been written by the time the batch is sent.
  std::memset(link.LinkView, 0xCD, Area::LinkAreaSize);
  std::uint32_t value = 0;
  LinkResult result;
  ASSERT_TRUE(link.LinkRead(0x0580, 4, &value, result));
  const std::uint8_t data[1] = {7};
  ASSERT_TRUE(link.LinkWrite(0x0700, 1, data, result));

  std::vector<std::uint8_t> sent;
  // The bytes are copied during the exchange, which shows them as sent and before the reply walk
  // can change the block.
  fake.OnExchange = [&] { sent = Bytes(fake.LastBlock(), 40); };
  ASSERT_TRUE(link.LinkProcess(result).Answered());
  // The read takes 16 + 4 = 20 bytes, so the write's header starts at 20, its single data byte is
  // at 32 and the terminator is at 33.
  EXPECT_EQ(Bytes(sent.data() + 20, 12), Concat({Le32(2), Le32(0x0700), Le32(1)}));
  EXPECT_EQ(sent[32], 7);
  EXPECT_EQ(Bytes(sent.data() + 33, 4), Le32(0));
}

// Any process of the same logon can open the block by its name, so the destination fields must not
// tell where the program keeps its memory. A whole tick's batch, with destinations on the stack, in
// an image global and on the heap as the poll cycle's are, looked at as the server sees it.
namespace {
// Has static storage, which gives the test destinations inside the program's image. Only every
// third slot is used.
std::uint64_t GlobalDestinations[std::size(TickReads)];
}  // namespace

// Queues the whole of TickReads with its destinations spread over three kinds of memory, collects
// the destination fields during the exchange, then compares each field with every address used.
// Each destination is a single 8-byte slot, so a read in TickReads larger than 8 bytes would
// overrun it here.
TEST_F(LinkTest, DestinationFieldsOfATickCarryNoAddressBits) {
  ASSERT_TRUE(Open());
  constexpr std::size_t kReads = std::size(TickReads);
  std::uint64_t onStack[kReads];
  auto onHeap = std::make_unique<std::uint64_t[]>(kReads);
  std::vector<void*> destinations;
  for (std::size_t i = 0; i < kReads; ++i) {
    void* const homes[] = {&onStack[i], &GlobalDestinations[i], &onHeap[i]};
    // Read 0 goes to the stack, read 1 to the global, read 2 to the heap, read 3 to the stack
    // again, and so on. The 0xEE fill makes a value that never arrives stand out.
    destinations.push_back(homes[i % 3]);
    std::memset(destinations.back(), 0xEE, sizeof(std::uint64_t));
    const RawOffset read = TickReads[i];
    for (std::uint32_t k = 0; k < read.size; ++k)
      fake.Memory[read.offset + k] = static_cast<std::uint8_t>(0x10 * i + k + 1);
  }

  LinkResult result;
  for (std::size_t i = 0; i < kReads; ++i)
    ASSERT_TRUE(link.LinkRead(TickReads[i].offset, TickReads[i].size, destinations[i], result));
  std::vector<std::uint32_t> fields;
  fake.OnExchange = [&] {
    const std::uint8_t* block = fake.LastBlock();
    for (std::size_t n = 0; n < kReads; ++n)
      fields.push_back(
          Area::Load32(block + RecordPos(block, static_cast<int>(n)) + Area::ReadDestPos));
  };
  ASSERT_TRUE(link.LinkProcess(result).Answered());

  // Also proves that the callback ran exactly once; without it, the loop below could index past
  // the collected fields.
  ASSERT_EQ(fields.size(), kReads);
  for (std::size_t n = 0; n < kReads; ++n) {
    SCOPED_TRACE(n);
    EXPECT_NE(fields[n], 0u);
    // Every destination is checked, not just the record's own, because a field holding another
    // record's address would give away just as much.
    for (const void* destination : destinations) EXPECT_NE(fields[n], Low32(destination));
    // The value still reaches its own destination, from the client's table.
    const RawOffset read = TickReads[n];
    EXPECT_EQ(Bytes(static_cast<const std::uint8_t*>(destinations[n]), read.size),
              Bytes(&fake.Memory[read.offset], read.size));
  }
}

// Queues three degenerate records in front of a normal read. The running totals show that each
// still takes its full header, 16 bytes for a read and 12 for a write, so the walk has to step
// over them correctly to reach the last one.
TEST_F(LinkTest, SizeZeroAndNullDestinationRecordsAreQueuedAndHarmless) {
  ASSERT_TRUE(Open());
  fake.Set<std::uint32_t>(0x100, 0x11223344);
  std::uint32_t untouched = 0x5A5A5A5A;
  std::uint32_t after = 0;
  LinkResult result;

  ASSERT_TRUE(link.LinkRead(0x100, 0, &untouched, result));
  EXPECT_EQ(Used(), 16u);
  ASSERT_TRUE(link.LinkRead(0x100, 4, nullptr, result));
  EXPECT_EQ(Used(), 36u);
  EXPECT_NE(Area::Load32(link.LinkView + 16 + Area::ReadDestPos), 0u)
      << "a null destination's record is tagged like any other";
  ASSERT_TRUE(link.LinkWrite(0x200, 0, nullptr, result));
  EXPECT_EQ(Used(), 48u);
  ASSERT_TRUE(link.LinkRead(0x100, 4, &after, result));
  EXPECT_EQ(Used(), 68u);

  ASSERT_TRUE(link.LinkProcess(result).Answered());
  EXPECT_EQ(result, LinkOk);
  EXPECT_EQ(untouched, 0x5A5A5A5Au);
  EXPECT_EQ(after, 0x11223344u) << "records behind the dropped value still arrive";
}

TEST_F(LinkTest, EmptyAreaTakesOneRead32492OrOneWrite32496) {
  ASSERT_TRUE(Open());
  // The step of 7 makes neighbouring bytes differ, so a reply delivered one byte off would fail
  // the comparison.
  for (std::uint32_t i = 0; i < 0x8000; ++i) fake.Memory[i] = std::uint8_t(i * 7 + 1);
  std::vector<std::uint8_t> big(32496, 0);
  LinkResult result;

  EXPECT_FALSE(link.LinkRead(0, 32493, big.data(), result));
  EXPECT_EQ(result, LinkAreaFull);
  ASSERT_TRUE(link.LinkRead(0, 32492, big.data(), result));
  // Used() doesn't count the terminator, so its 4 bytes are added: 16 + 32492 + 4 = 32512. A
  // write's header is 4 bytes shorter, which is why it can carry 32496 bytes.
  EXPECT_EQ(Used() + Area::TerminatorSize, Area::LinkAreaLimit);
  ASSERT_TRUE(link.LinkProcess(result).Answered());
  EXPECT_EQ(std::memcmp(big.data(), fake.Memory.data(), 32492), 0);

  std::vector<std::uint8_t> source(32497, 0x3C);
  EXPECT_FALSE(link.LinkWrite(0x100, 32497, source.data(), result));
  EXPECT_EQ(result, LinkAreaFull);
  ASSERT_TRUE(link.LinkWrite(0x100, 32496, source.data(), result));
  EXPECT_EQ(Used() + Area::TerminatorSize, Area::LinkAreaLimit);
  ASSERT_TRUE(link.LinkProcess(result).Answered());
  EXPECT_EQ(fake.Memory[0x100], 0x3C);
  // The last byte of the largest write, showing that the data arrived over its full length.
  EXPECT_EQ(fake.Memory[0x100 + 32495], 0x3C);
}

// Records already queued before the one that meets the limit.
struct LimitCase {
  const char* name;
  std::vector<std::uint32_t> readsBefore;   // sizes of reads queued first
  std::vector<std::uint32_t> writesBefore;  // then writes of these sizes
  bool lastIsRead;
};

// Each case fills the area with a different mix of records, then tries a final record one byte too
// large and one that fits exactly.
class LinkLimit : public LinkTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LinkLimit, ExactFitAcceptedOneByteMoreRefusedLeavingEverything) {
  const LimitCase& c = GetParam();
  ASSERT_TRUE(Open());
  for (std::uint32_t i = 0; i < 0x100; ++i) fake.Memory[0x400 + i] = std::uint8_t(0x80 + i);
  LinkResult result;

  // Holds the destinations until the reply arrives. When the outer vector grows, it moves the
  // inner ones, and their buffers keep their addresses, so pointers already queued stay valid.
  std::vector<std::vector<std::uint8_t>> earlier;
  for (std::uint32_t size : c.readsBefore) {
    earlier.emplace_back(size, 0xEE);
    ASSERT_TRUE(link.LinkRead(0x400, size, earlier.back().data(), result));
  }
  for (std::uint32_t size : c.writesBefore) {
    // This buffer is gone before the batch is sent, so the write depends on its bytes being copied
    // into the block at the time of the call.
    const std::vector<std::uint8_t> data(size, 0x42);
    ASSERT_TRUE(link.LinkWrite(0x500, size, data.data(), result));
  }

  const std::uint32_t header = c.lastIsRead ? Area::ReadHeaderSize : Area::WriteHeaderSize;
  // The largest size the last record may have. After one 4-byte read, 20 bytes are used, which
  // leaves 32512 - 20 - 16 - 4 = 32472 for a read and 32476 for a write.
  const std::uint32_t room = Area::LinkAreaLimit - Used() - header - Area::TerminatorSize;
  std::vector<std::uint8_t> buffer(room + 1, 0x99);
  const auto queue = [&](std::uint32_t size) {
    return c.lastIsRead ? link.LinkRead(0x400, size, buffer.data(), result)
                        : link.LinkWrite(0x600, size, buffer.data(), result);
  };

  // Takes the whole block, not only the used part, so that a header written before the size check
  // failed would show up too.
  const std::vector<std::uint8_t> before = Bytes(link.LinkView, Area::LinkAreaSize);
  std::uint8_t* const nextBefore = link.LinkNext;
  result = LinkOk;
  EXPECT_FALSE(queue(room + 1));
  EXPECT_EQ(result, LinkAreaFull);
  EXPECT_EQ(link.LinkNext, nextBefore);
  EXPECT_TRUE(Bytes(link.LinkView, Area::LinkAreaSize) == before) << "refused call wrote the area";

  ASSERT_TRUE(queue(room));
  EXPECT_EQ(result, LinkOk);
  EXPECT_EQ(Used() + Area::TerminatorSize, Area::LinkAreaLimit);
  // Full to the limit: not even an empty record fits now.
  EXPECT_FALSE(link.LinkWrite(0, 0, nullptr, result));
  EXPECT_EQ(result, LinkAreaFull);

  // The refusals left no trace in the batch: it goes out and every read arrives.
  ASSERT_TRUE(link.LinkProcess(result).Answered()) << result;
  // The writes go to 0x500 and 0x600, clear of the few bytes these reads take from 0x400, so the
  // memory can still be compared after the exchange.
  for (std::size_t i = 0; i < earlier.size(); ++i)
    EXPECT_TRUE(std::equal(earlier[i].begin(), earlier[i].end(), &fake.Memory[0x400])) << i;
  if (c.lastIsRead) {
    EXPECT_EQ(std::memcmp(buffer.data(), &fake.Memory[0x400], room), 0);
  }
}

// The cases with many records put eight of them, 132 bytes in all, in front of the last one,
// including a read and a write of size 0.
INSTANTIATE_TEST_SUITE_P(
    Batches, LinkLimit,
    ::testing::Values(LimitCase{"ReadAfterOneRead", {4}, {}, true},
                      LimitCase{"WriteAfterOneRead", {4}, {}, false},
                      LimitCase{"ReadAtOddPosition", {3}, {1}, true},
                      LimitCase{"WriteAtOddPosition", {8}, {5}, false},
                      LimitCase{"ReadAfterManyRecords", {2, 4, 8, 0}, {1, 2, 3, 0}, true},
                      LimitCase{"WriteAfterManyRecords", {2, 4, 8, 0}, {1, 2, 3, 0}, false}),
    CaseName);

TEST_F(LinkTest, BatchOfOnlyEmptyWritesFillsTheAreaAndGoesOut) {
  // The smallest record is an empty write; the client's table must hold as many as fit.
  ASSERT_TRUE(Open());
  LinkResult result;
  std::uint32_t queued = 0;
  while (link.LinkWrite(0x700, 0, nullptr, result)) ++queued;
  EXPECT_EQ(result, LinkAreaFull);
  // The division leaves no remainder, (32512 - 4) / 12 = 2709, so the batch ends exactly at the
  // limit.
  EXPECT_EQ(queued, (Area::LinkAreaLimit - Area::TerminatorSize) / Area::WriteHeaderSize);
  EXPECT_EQ(Used() + Area::TerminatorSize, Area::LinkAreaLimit);
  EXPECT_TRUE(link.LinkProcess(result).Answered());
  EXPECT_EQ(result, LinkOk);
}

TEST_F(LinkTest, SizesBeyondTheLimitAreRefusedUpToTheLargest) {
  ASSERT_TRUE(Open());
  fake.Set<std::uint32_t>(0x100, 0xCAFEF00D);
  // Sizes near 2^32 that a 32-bit sum of position, header, size and terminator wraps to small.
  const std::uint32_t sizes[] = {0x7F00,     0x8000,     0x10000,    0x7FFFFFFF, 0x80000000,
                                 0xFFFFFFEC, 0xFFFFFFF0, 0xFFFFFFF8, 0xFFFFFFFC, 0xFFFFFFFF};
  // The second pass starts at position 20, which changes the sizes that would wrap. A write of
  // 0xFFFFFFEC with its header and terminator stays just below 2^32 in an empty area, but wraps to
  // 0x10 behind the queued read.
  for (const bool withQueued : {false, true}) {
    std::uint32_t earlier = 0;
    LinkResult result;
    if (withQueued) {
      ASSERT_TRUE(link.LinkRead(0x100, 4, &earlier, result));
    }
    const std::vector<std::uint8_t> before = Bytes(link.LinkView, Area::LinkAreaSize);
    std::uint8_t* const nextBefore = link.LinkNext;
    for (std::uint32_t size : sizes) {
      SCOPED_TRACE(::testing::Message()
                   << "size 0x" << std::hex << size << " after a record " << withQueued);
      // Null addresses: a refused call must not touch them.
      result = LinkOk;
      EXPECT_FALSE(link.LinkRead(0x100, size, nullptr, result));
      EXPECT_EQ(result, LinkAreaFull);
      result = LinkOk;
      EXPECT_FALSE(link.LinkWrite(0x100, size, nullptr, result));
      EXPECT_EQ(result, LinkAreaFull);
      EXPECT_EQ(link.LinkNext, nextBefore);
    }
    EXPECT_TRUE(Bytes(link.LinkView, Area::LinkAreaSize) == before);
    if (withQueued) {
      // The earlier read still goes out and is answered, so twenty refusals in a row have not
      // disturbed the queued batch.
      ASSERT_TRUE(link.LinkProcess(result).Answered());
      EXPECT_EQ(earlier, 0xCAFEF00Du);
    }
  }
}

TEST_F(LinkTest, ClosedLinkRefusesEveryCallWith9) {
  std::uint32_t value = 0;
  const std::uint32_t source = 1;
  // Sets the result back to LinkOk before each call, so every LinkNotOpen must come from that call
  // and not from the one before. LinkProcess has to report the closed link even though nothing is
  // queued either.
  const auto expectRefused = [&] {
    std::uint8_t* const next = link.LinkNext;
    const int sends = fake.SendAttempts;
    LinkResult result = LinkOk;
    EXPECT_FALSE(link.LinkRead(0x100, 4, &value, result));
    EXPECT_EQ(result, LinkNotOpen);
    result = LinkOk;
    EXPECT_FALSE(link.LinkWrite(0x100, 4, &source, result));
    EXPECT_EQ(result, LinkNotOpen);
    result = LinkOk;
    EXPECT_FALSE(link.LinkProcess(result).Answered());
    EXPECT_EQ(result, LinkNotOpen);
    EXPECT_EQ(link.LinkNext, next);
    EXPECT_EQ(fake.SendAttempts, sends);
  };

  {
    SCOPED_TRACE("never opened");
    expectRefused();
  }
  ASSERT_TRUE(Open());
  LinkResult result;
  ASSERT_TRUE(link.LinkRead(0x100, 4, &value, result));
  // Closes with a read still pending. The checks that follow show that processing afterwards sends
  // nothing.
  link.LinkClose();
  {
    SCOPED_TRACE("closed with a record queued");
    expectRefused();
  }
}

TEST_F(LinkTest, ProcessWithNothingQueuedGives10AndSendsNothing) {
  ASSERT_TRUE(Open());
  LinkResult result = LinkOk;
  const int sends = fake.SendAttempts;
  EXPECT_FALSE(link.LinkProcess(result).Answered()) << "right after open";
  EXPECT_EQ(result, LinkNoRequests);

  std::uint32_t value = 0;
  ASSERT_TRUE(link.LinkRead(0x100, 4, &value, result));
  ASSERT_TRUE(link.LinkProcess(result).Answered());
  result = LinkOk;
  EXPECT_FALSE(link.LinkProcess(result).Answered()) << "right after a batch went out";
  EXPECT_EQ(result, LinkNoRequests);
  // Of the three LinkProcess calls only the middle one had a record queued, so the count rises by
  // exactly one.
  EXPECT_EQ(fake.SendAttempts, sends + 1);
  // An answered batch leaves the area empty and the link open, ready for the next record to be
  // queued from the start of the block.
  EXPECT_EQ(link.LinkNext, link.LinkView);
  EXPECT_NE(link.LinkView, nullptr);
}
