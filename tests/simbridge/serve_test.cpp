// The server-side walk over a request area, and the hostile edits the bridge makes to replies.
#include "tools/simbridge/serve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "link/area_format.h"
#include "tests/simbridge/client_batch.h"

using namespace Area;

namespace {

// A plain 64 KiB offset memory that logs what was done to it.
struct MemorySpace final : OffsetSpace {
  // Starts zeroed, so a test sets only the bytes it wants to recognise in a reply.
  std::array<std::uint8_t, 0x10000> memory{};
  // Counts calls, not bytes: a read of size 0 counts too.
  int reads = 0;
  int writes = 0;

  bool Holds(std::uint32_t offset, std::uint32_t size) const override {
    // Compares by subtraction because offset + size could wrap in 32 bits: 0xFFFFFFFF + 2 is 1.
    // The first test keeps the subtraction from going below zero. Offset 0xFFFF with size 8 fails,
    // as only 1 byte is left there.
    return offset <= memory.size() && size <= memory.size() - offset;
  }
  void Read(std::uint32_t offset, std::uint32_t size, std::uint8_t* reply) override {
    ++reads;
    // Does no range check of its own, so Holds must have accepted the range first. Holds also
    // accepts offset 0x10000 with size 0, where indexing `memory` would be out of bounds; the size
    // test avoids that.
    if (size != 0) std::memcpy(reply, &memory[offset], size);
  }
  void Write(std::uint32_t offset, std::uint32_t size, const std::uint8_t* data) override {
    ++writes;
    if (size != 0) std::memcpy(&memory[offset], data, size);
  }
};

TEST(ServeArea, AnswersReadsAndAppliesWritesInRecordOrder) {
  MemorySpace space;
  space.memory[0x200] = 0xAB;
  space.memory[0x201] = 0xCD;
  const std::uint8_t written[4] = {1, 2, 3, 4};
  std::uint8_t afterWrite[4] = {};
  std::uint16_t other = 0;
  std::uint32_t untouched = 0x55555555;
  ClientBatch batch;
  // The read of 0x100 follows the write to it, so it returns 1, 2, 3, 4 only if records are served
  // in order. The last read has size 0 and must pass through like the others.
  batch.Write(0x100, 4, written)
      .Read(0x100, 4, afterWrite)
      .Read(0x200, 2, &other)
      .Read(0x300, 0, &untouched);
  // Taken before serving, because the answers go into the same block as the request.
  const std::vector<std::uint8_t> before = batch.block;

  const ServeOutcome outcome = ServeArea(batch.data(), space);

  EXPECT_EQ(outcome.error, ServeError::None);
  EXPECT_EQ(outcome.records, 4u);
  EXPECT_EQ(space.writes, 1);
  EXPECT_EQ(space.reads, 3);
  // Headers as they came: the client checks them against what it queued.
  for (std::uint32_t pos : RecordPositions(batch.data())) {
    // The record kind comes from the saved copy, so a damaged id in the served block cannot choose
    // how much is compared.
    const std::uint32_t header =
        Load32(before.data() + pos) == IdRead ? ReadHeaderSize : WriteHeaderSize;
    EXPECT_EQ(0, std::memcmp(batch.data() + pos, before.data() + pos, header))
        << "record at " << pos;
  }
  // Only this walk moves the data from the block into the variables; the checks below depend on
  // it.
  ASSERT_EQ(batch.Walk(), LinkOk);
  EXPECT_EQ(0, std::memcmp(afterWrite, written, 4));
  // The bytes 0xAB, 0xCD read as a little-endian 16-bit number.
  EXPECT_EQ(other, 0xCDAB);
  EXPECT_EQ(untouched, 0x55555555u);
}

TEST(ServeArea, UsesTheWholeBlockUpToItsLastFourBytes) {
  MemorySpace space;
  std::vector<std::uint8_t> block(LinkAreaSize, 0);
  // One write whose data ends where only the terminator fits.
  Store32(block.data(), IdWrite);
  Store32(block.data() + WriteOffsetPos, 0);
  // Header and data together end exactly four bytes before the block's end, which leaves room for
  // the terminator and nothing else.
  Store32(block.data() + WriteSizePos, LinkAreaSize - WriteHeaderSize - TerminatorSize);
  Store32(block.data() + LinkAreaSize - 4, IdEnd);
  EXPECT_EQ(ServeArea(block.data(), space).error, ServeError::None);
  EXPECT_EQ(space.writes, 1);

  // A zeroed block starts with a terminator: a valid request of no records.
  std::vector<std::uint8_t> empty(LinkAreaSize, 0);
  const ServeOutcome none = ServeArea(empty.data(), space);
  EXPECT_EQ(none.error, ServeError::None);
  EXPECT_EQ(none.records, 0u);
}

// Hostile requests: small edits to a valid request of three records
//   0: read 0x3304, 4 bytes    (at 0)
//   1: write 0x330A, 2 bytes   (at 20)
//   2: read 0x0560, 8 bytes    (at 34), terminator at 58.
struct HostileCase {
  const char* name;
  // Run on a fresh valid request, after its layout has been checked.
  std::function<void(std::uint8_t*)> edit;
  ServeError expected;
  // Block position of the refused record. For a missing terminator it is the position where the
  // next id would have begun.
  std::uint32_t badAt;
};

// A read header takes 16 bytes and a write header 12, each followed by its data: 0 + 16 + 4 = 20,
// 20 + 12 + 2 = 34, 34 + 16 + 8 = 58.
constexpr std::uint32_t kSecond = 20;
constexpr std::uint32_t kThird = 34;
constexpr std::uint32_t kEnd = 58;

// Fill the block from `pos` with records that march to `end` and leave the rest to the caller.
void WriteRecordTo(std::uint8_t* block, std::uint32_t pos, std::uint32_t end) {
  Store32(block + pos, IdWrite);
  Store32(block + pos + WriteOffsetPos, 0);
  // `end` must be at least a write header past `pos`, or the size wraps. The data bytes keep
  // whatever the block held.
  Store32(block + pos + WriteSizePos, end - pos - WriteHeaderSize);
}

// Each row breaks one rule of the walk. In the wrapping case the size is 0xFFFFFFCE: 34 + 16 +
// that is 0 in 32 bits, so a walk that added before comparing would go back to the first record.
const HostileCase kHostile[] = {
    {"unknown id first", [](std::uint8_t* b) { Store32(b, 3); }, ServeError::UnknownId, 0},
    {"unknown id after a write", [](std::uint8_t* b) { Store32(b + kThird, 0xFFFFFFFF); },
     ServeError::UnknownId, kThird},
    {"block of 0xFF", [](std::uint8_t* b) { std::memset(b, 0xFF, LinkAreaSize); },
     ServeError::UnknownId, 0},
    {"size one past the block",
     [](std::uint8_t* b) {
       Store32(b + kThird + ReadSizePos, LinkAreaSize - kThird - ReadHeaderSize + 1);
     },
     ServeError::DataPastBlock, kThird},
    {"size 0xFFFFFFFF", [](std::uint8_t* b) { Store32(b + kSecond + WriteSizePos, 0xFFFFFFFF); },
     ServeError::DataPastBlock, kSecond},
    {"size wrapping 32 bits back to the start",
     [](std::uint8_t* b) { Store32(b + kThird + ReadSizePos, 0u - kThird - ReadHeaderSize); },
     ServeError::DataPastBlock, kThird},
    {"records to the block's end, no terminator",
     [](std::uint8_t* b) {
       // One byte less than the case above that is too long: the data now fits, but no room is
       // left for a terminator.
       Store32(b + kThird + ReadSizePos, LinkAreaSize - kThird - ReadHeaderSize);
     },
     ServeError::NoTerminator, LinkAreaSize},
    {"two bytes left for the next id",
     [](std::uint8_t* b) { WriteRecordTo(b, kEnd, LinkAreaSize - 2); }, ServeError::NoTerminator,
     LinkAreaSize - 2},
    {"read header past the block",
     [](std::uint8_t* b) {
       // The filler write replaces the terminator and leads the walk to 8 bytes before the end. A
       // read id there needs a header of 16.
       WriteRecordTo(b, kEnd, LinkAreaSize - 8);
       Store32(b + LinkAreaSize - 8, IdRead);
     },
     ServeError::HeaderPastBlock, LinkAreaSize - 8},
    {"offset past the space", [](std::uint8_t* b) { Store32(b + kThird + ReadOffsetPos, 0xFFFF); },
     ServeError::OutsideSpace, kThird},
    {"offset 0xFFFFFFFF",
     [](std::uint8_t* b) { Store32(b + kSecond + WriteOffsetPos, 0xFFFFFFFF); },
     ServeError::OutsideSpace, kSecond},
};

TEST(ServeArea, RefusesHostileRequestsWithoutTouchingBlockOrSpace) {
  for (const HostileCase& c : kHostile) {
    SCOPED_TRACE(c.name);
    std::uint32_t version = 0, position[2] = {};
    const std::uint16_t lib = 1004;
    ClientBatch batch;
    batch.Read(0x3304, 4, &version).Write(0x330A, 2, &lib).Read(0x0560, 8, position);
    // The edits use fixed positions, so they only hit the intended fields if the queued request
    // has this layout.
    ASSERT_EQ(batch.next - batch.data(), std::ptrdiff_t{kEnd});
    c.edit(batch.data());
    // Copied after the edit: the block must stay as the hostile client sent it.
    const std::vector<std::uint8_t> before = batch.block;
    MemorySpace space;
    space.memory[0x0560] = 0x77;

    const ServeOutcome outcome = ServeArea(batch.data(), space);

    EXPECT_EQ(outcome.error, c.expected);
    EXPECT_EQ(outcome.badAt, c.badAt);
    // In several cases the first two records are good and only the third is bad. No call at all
    // may reach the space, so the whole request has to be checked before its first record is
    // carried out.
    EXPECT_EQ(space.reads, 0);
    EXPECT_EQ(space.writes, 0);
    EXPECT_TRUE(batch.block == before);
  }
}

// --- Hostile replies, judged by the client's own reply walk ---------------------------------

struct Served {
  std::uint32_t values[6] = {};
  std::uint16_t lib = 1004;
  ClientBatch batch;
  std::vector<std::uint8_t> reply;  // the block as served, before any edit

  Served() {
    // A marker for "not delivered"; no value served below equals it.
    for (std::uint32_t& v : values) v = 0xA5A5A5A5;
    // The read at 0x3308 covers 0x330A but comes before the write, so it is answered with 0.
    batch.Read(0x3304, 4, &values[0]).Read(0x3308, 4, &values[1]).Write(0x330A, 2, &lib);
    for (int i = 2; i < 6; ++i) batch.Read(0x0100 + 4 * i, 4, &values[i]);
    MemorySpace space;
    for (int i = 0; i < 0x400; ++i) space.memory[i] = std::uint8_t(i);
    space.memory[0x3304] = 0x05;
    // gtest's ASSERT macros cannot be used in a constructor, so a failed setup throws.
    if (ServeArea(batch.data(), space).error != ServeError::None) throw "serve";
    reply = batch.block;
  }
};

TEST(GarbleReply, EveryKindIsRefusedByTheClient) {
  for (const Garble kind : {Garble::SizePastBlock, Garble::SizeChanged, Garble::NoTerminator}) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(std::string(GarbleText(kind)) + ", seed " + std::to_string(seed));
      // Fresh for each seed, because both the edit and the walk can change the block.
      Served s;
      EXPECT_EQ(GarbleReply(s.batch.data(), kind, seed), 1u);
      EXPECT_FALSE(s.batch.block == s.reply);
      EXPECT_EQ(s.batch.Walk(), LinkBadData);
      // Wherever the damage is, even the good records before it must not be delivered, so the
      // client has to check the whole reply before it copies anything.
      for (std::uint32_t v : s.values) EXPECT_EQ(v, 0xA5A5A5A5u);  // nothing delivered
    }
  }
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    Served s;
    // This kind spoils only the returned word, which must differ from the 1 of the other kinds;
    // the block stays a good reply.
    EXPECT_NE(GarbleReply(s.batch.data(), Garble::BadReplyWord, seed), 1u);
    EXPECT_TRUE(s.batch.block == s.reply);
  }
}

TEST(GarbleReply, NoTerminatorIsRefusedByAServerWalkToo) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    Served s;
    GarbleReply(s.batch.data(), Garble::NoTerminator, seed);
    MemorySpace space;
    EXPECT_NE(ServeArea(s.batch.data(), space).error, ServeError::None);
  }
}

TEST(GarbleReply, RandomIdStopsOrFailsTheClientAtThatRecord) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Served s;
    ASSERT_EQ(GarbleReply(s.batch.data(), Garble::RandomId, seed), 1u);
    // Exactly one record's id changed, to something other than the terminator.
    const std::vector<std::uint32_t> positions = RecordPositions(s.reply.data());
    int changed = -1;
    for (std::size_t i = 0; i < positions.size(); ++i)
      if (Load32(s.batch.data() + positions[i]) != Load32(s.reply.data() + positions[i])) {
        EXPECT_EQ(changed, -1);
        changed = static_cast<int>(i);
      }
    // ASSERT, since -1 would index before the start of `positions` below.
    ASSERT_GE(changed, 0);
    EXPECT_NE(Load32(s.batch.data() + positions[changed]), IdEnd);

    const LinkResult walked = s.batch.Walk();
    if (walked == LinkOk) {
      // An unknown id: the client stops there, zeroes it, and keeps the rest undelivered.
      EXPECT_EQ(Load32(s.batch.data() + positions[changed]), IdEnd);
      // Turns a record number into a count of values delivered before it: a change at record 2
      // leaves values 0 and 1, one at record 4 leaves three, since the write delivers nothing.
      const int readsBefore = changed <= 2 ? changed : changed - 1;  // record 2 is the write
      for (int v = 0; v < 6; ++v)
        EXPECT_EQ(s.values[v] != 0xA5A5A5A5u, v < readsBefore) << "value " << v;
    } else {
      EXPECT_EQ(walked, LinkBadData);
    }
  }
}

TEST(GarbleReply, LeavesAnEmptyRequestAloneAndAnswersBadly) {
  std::vector<std::uint8_t> block(LinkAreaSize, 0);
  // With no record to damage, the block stays zeroed and the failure has to show in the returned
  // word.
  EXPECT_NE(GarbleReply(block.data(), Garble::SizeChanged, 7), 1u);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(PutUnknownId, ClientDeliversOnlyTheFirstRecord) {
  Served s;
  ASSERT_TRUE(PutUnknownId(s.batch.data()));
  // LinkOk here does not mean that everything arrived: the values after the first keep their
  // marker.
  EXPECT_EQ(s.batch.Walk(), LinkOk);
  EXPECT_EQ(s.values[0], 0x05u);
  for (int v = 1; v < 6; ++v) EXPECT_EQ(s.values[v], 0xA5A5A5A5u) << "value " << v;
  // The second record starts at 20, behind a 16-byte read header and 4 bytes of data.
  EXPECT_EQ(Load32(s.batch.data() + ReadHeaderSize + 4), IdEnd);  // the client zeroed it

  std::uint32_t only = 0xA5A5A5A5;
  ClientBatch one;
  one.Read(0x10, 4, &only);
  MemorySpace space;
  ASSERT_EQ(ServeArea(one.data(), space).error, ServeError::None);
  // With a single record the unknown id lands on that one. The space holds zeros, so a delivery
  // would have turned `only` into 0.
  ASSERT_TRUE(PutUnknownId(one.data()));
  EXPECT_EQ(one.Walk(), LinkOk);
  EXPECT_EQ(only, 0xA5A5A5A5u);

  std::vector<std::uint8_t> empty(LinkAreaSize, 0);
  // Without a record there is no id to replace, which is reported as false.
  EXPECT_FALSE(PutUnknownId(empty.data()));
}

}  // namespace
