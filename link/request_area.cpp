/*
 * Builds a batch of read and write records in a memory block, then checks the reply left there and
 * copies the read values out. Queuing appends to the block and to the QueueTable in step, so the
 * record at a given place in one matches the entry at that place in the other. A batch is queued,
 * then terminated, and walked once the reply is in. The walk takes lengths and destinations from
 * the table and uses the block's fields only for comparison.
 */
#include "link/request_area.h"

#include <cstring>

using namespace Area;

namespace {

// Whether a record of `header + size` bytes and the terminator still fit below the limit. Summed
// in 64 bits so that no size, up to 2^32-1, can wrap into a small value.
bool Fits(const std::uint8_t* view, const std::uint8_t* next, std::uint32_t header,
          std::uint32_t size) {
  const std::uint64_t used = static_cast<std::uint64_t>(next - view);
  return used + header + size + TerminatorSize <= LinkAreaLimit;
}

}  // namespace

LinkResult QueueRead(std::uint8_t* view, std::uint8_t*& next, QueueTable& table,
                     std::uint32_t offset, std::uint32_t size, void* destination) {
  if (!Fits(view, next, ReadHeaderSize, size)) return LinkAreaFull;
  Store32(next + ReadIdPos, IdRead);
  Store32(next + ReadOffsetPos, offset);
  Store32(next + ReadSizePos, size);
  // Taken before the count goes up: the third record sees count 2 and carries tag 3, which
  // WalkReply recomputes from its own index 2.
  Store32(next + ReadDestPos, DestinationTag(table.count));
  // Cleared so that a server that leaves the space untouched yields zeros, not bytes of an earlier
  // batch.
  if (size != 0) std::memset(next + ReadHeaderSize, 0, size);
  table.records[table.count++] = {destination, size, IdRead};
  next += ReadHeaderSize + size;
  return LinkOk;
}

LinkResult QueueWrite(std::uint8_t* view, std::uint8_t*& next, QueueTable& table,
                      std::uint32_t offset, std::uint32_t size, const void* source) {
  if (!Fits(view, next, WriteHeaderSize, size)) return LinkAreaFull;
  Store32(next + WriteIdPos, IdWrite);
  Store32(next + WriteOffsetPos, offset);
  Store32(next + WriteSizePos, size);
  if (size != 0) std::memcpy(next + WriteHeaderSize, source, size);
  table.records[table.count++] = {nullptr, size, IdWrite};
  next += WriteHeaderSize + size;
  return LinkOk;
}

void TerminateArea(std::uint8_t* next) { Store32(next, IdEnd); }

ExchangeOutcome WalkReply(std::uint8_t* view, const QueueTable& table, std::uint32_t count) {
  // Check: follow the reply only as far as it agrees with the batch we queued.
  const auto refuse = [count](ReplyCheck why) {
    return ExchangeOutcome(LinkBadData, count, 0, why);
  };
  std::uint64_t pos = 0;
  std::uint32_t matched = 0;
  bool unknownId = false;
  for (;;) {
    if (pos + 4 > LinkAreaSize) return refuse(ReplyCheck::IdOutsideBlock);
    const std::uint32_t id = Load32(view + pos);
    if (id == IdEnd) break;
    if (id != IdRead && id != IdWrite) {
      unknownId = true;
      break;
    }
    // Must come before the table lookup, which would otherwise use an entry beyond this batch.
    if (matched == count) return refuse(ReplyCheck::ExtraRecord);
    const QueuedRecord& queued = table.records[matched];
    const std::uint32_t header = id == IdRead ? ReadHeaderSize : WriteHeaderSize;
    if (id != queued.id) return refuse(ReplyCheck::KindChanged);
    if (pos + header > LinkAreaSize) return refuse(ReplyCheck::HeaderOutsideBlock);
    if (Load32(view + pos + ReadSizePos) != queued.size) return refuse(ReplyCheck::SizeChanged);
    if (id == IdRead && Load32(view + pos + ReadDestPos) != DestinationTag(matched))
      return refuse(ReplyCheck::DestinationChanged);
    pos += header + static_cast<std::uint64_t>(queued.size);
    if (pos > LinkAreaSize) return refuse(ReplyCheck::DataOutsideBlock);
    ++matched;
  }
  if (unknownId) Store32(view + pos, IdEnd);

  // Deliver: the checked records, in the order they were queued, so a later read into the same
  // destination wins.
  const std::uint8_t* cursor = view;
  // A separate pass, so a bad last record leaves every destination untouched. It steps by the
  // table alone and does not reread the block's headers.
  for (std::uint32_t i = 0; i < matched; ++i) {
    const QueuedRecord& r = table.records[i];
    if (r.id == IdRead) {
      cursor += ReadHeaderSize;
      if (r.destination != nullptr && r.size != 0) std::memcpy(r.destination, cursor, r.size);
    } else {
      cursor += WriteHeaderSize;
    }
    cursor += r.size;
  }
  // Completeness is tested first: with 3 queued, an unknown id after the third record still gives
  // Passed, while one after the second gives CutAtUnknownId.
  const ReplyCheck stop = matched == count ? ReplyCheck::Passed
                          : unknownId      ? ReplyCheck::CutAtUnknownId
                                           : ReplyCheck::CutAtZeroId;
  return {LinkOk, count, matched, stop};
}
