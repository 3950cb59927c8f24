/*
 * Checks and serves a request block, and spoils served blocks on purpose for the fault commands.
 * Walk does all the stepping from record to record: ServeArea runs it once to check and once more
 * to apply, while the other functions run it without an offset space to find record positions or
 * the terminator. The spoiling functions find their positions before they edit, because an edited
 * block may no longer walk to its end.
 */
#include "tools/simbridge/serve.h"

#include <cstring>

#include "tools/simbridge/request_layout.h"

namespace {

// The terminator has meaning only when outcome.error is None, so callers look at the error first.
struct WalkResult {
  ServeOutcome outcome;
  std::uint32_t terminator = 0;  // position of the terminator of a well-formed request
};

// The one walk over a request, used to check it, to serve it and to find its records. Positions
// are summed in 64 bits, so no size up to 2^32-1 can wrap back into the block. With `apply` the
// records are handed to `space`; without a space, offsets are not checked.
WalkResult Walk(std::uint8_t* block, OffsetSpace* space, bool apply,
                std::vector<std::uint32_t>* positions) {
  WalkResult result;
  ServeOutcome& out = result.outcome;
  std::uint64_t pos = 0;
  for (;;) {
    // Set ahead of the checks, so each error return below already carries the position of its
    // record.
    out.badAt = static_cast<std::uint32_t>(pos);
    if (pos + Request::EndSize > Request::BlockSize) {
      out.error = ServeError::NoTerminator;
      return result;
    }
    const std::uint32_t id = Request::Get32(block + pos);
    if (id == Request::End) {
      out.badAt = 0;
      result.terminator = static_cast<std::uint32_t>(pos);
      return result;
    }
    if (id != Request::Read && id != Request::Write) {
      out.error = ServeError::UnknownId;
      return result;
    }
    const std::uint32_t header = Request::HeaderOf(id);
    // The offset and size fields lie inside the header, so they may be read only after this check.
    if (pos + header > Request::BlockSize) {
      out.error = ServeError::HeaderPastBlock;
      return result;
    }
    const std::uint32_t offset = Request::Get32(block + pos + Request::OffsetAt);
    const std::uint32_t size = Request::Get32(block + pos + Request::SizeAt);
    // A read at position 0 may have a size of up to 0x8000 - 16 = 0x7FF0. That fills the block,
    // and the next turn then reports NoTerminator at 0x8000.
    if (pos + header + size > Request::BlockSize) {
      out.error = ServeError::DataPastBlock;
      return result;
    }
    if (space != nullptr && !space->Holds(offset, size)) {
      out.error = ServeError::OutsideSpace;
      return result;
    }
    // Added after the checks, so for a malformed block the list still holds the good records
    // before the bad one.
    if (positions != nullptr) positions->push_back(static_cast<std::uint32_t>(pos));
    if (apply) {
      std::uint8_t* data = block + pos + header;
      if (id == Request::Read)
        space->Read(offset, size, data);
      else
        space->Write(offset, size, data);
    }
    // This 32-bit sum cannot wrap, as size has been checked against the block. It is at least 12,
    // so the walk always moves on.
    pos += header + size;
    ++out.records;
  }
}

}  // namespace

const char* ServeErrorText(ServeError error) {
  switch (error) {
    case ServeError::None:
      return "none";
    case ServeError::UnknownId:
      return "unknown record id";
    case ServeError::HeaderPastBlock:
      return "record header past the block";
    case ServeError::DataPastBlock:
      return "record size past the block";
    case ServeError::NoTerminator:
      return "no terminator";
    case ServeError::OutsideSpace:
      return "offset outside the offset space";
  }
  return "?";
}

ServeOutcome ServeArea(std::uint8_t* block, OffsetSpace& space) {
  // Without this pass, a good write followed by an unknown id would be applied before the error
  // was found.
  const ServeOutcome checked = Walk(block, &space, false, nullptr).outcome;
  if (checked.error != ServeError::None) return checked;
  return Walk(block, &space, true, nullptr).outcome;
}

std::vector<std::uint32_t> RecordPositions(const std::uint8_t* block) {
  std::vector<std::uint32_t> positions;
  // Walk without a space only reads the block.
  Walk(const_cast<std::uint8_t*>(block), nullptr, false, &positions);
  return positions;
}

// An empty request takes 4 bytes; a single read of 4 bytes takes 16 + 4 + 4 = 24.
std::uint32_t RequestBytes(const std::uint8_t* block) {
  const WalkResult walk = Walk(const_cast<std::uint8_t*>(block), nullptr, false, nullptr);
  return walk.outcome.error == ServeError::None ? walk.terminator + Request::EndSize
                                                : Request::BlockSize;
}

const char* GarbleText(Garble kind) {
  switch (kind) {
    case Garble::RandomId:
      return "random id";
    case Garble::SizePastBlock:
      return "size past the block";
    case Garble::SizeChanged:
      return "size changed";
    case Garble::NoTerminator:
      return "no terminator";
    case Garble::BadReplyWord:
      return "reply word not 1";
  }
  return "?";
}

std::uint32_t GarbleReply(std::uint8_t* block, Garble kind, std::uint32_t random) {
  std::vector<std::uint32_t> positions;
  const WalkResult walk = Walk(block, nullptr, false, &positions);
  // The edits below need a record to change and a known terminator, so a block lacking either gets
  // only a bad reply word.
  if (positions.empty() || walk.outcome.error != ServeError::None) kind = Garble::BadReplyWord;
  FaultRandom rng(random);
  const std::uint32_t pos = positions.empty() ? 0 : positions[rng.Next() % positions.size()];

  switch (kind) {
    case Garble::RandomId: {
      const std::uint32_t own = Request::Get32(block + pos);
      std::uint32_t id;
      do id = rng.Next();
      while (id == Request::End || id == own);
      Request::Put32(block + pos, id);
      return 1;
    }
    case Garble::SizePastBlock: {
      // Either just past the end or near the top of the range, where a careless sum wraps.
      const std::uint32_t size = rng.Next() % 2 == 0 ? Request::BlockSize - pos + rng.Next() % 256
                                                     : 0xFFFFFFFFu - rng.Next() % 32;
      // With pos 20 the smaller choice is 32748 to 33003. Even 32748 runs past the block, because
      // the header comes before the data.
      Request::Put32(block + pos + Request::SizeAt, size);
      return 1;
    }
    case Garble::SizeChanged: {
      // A size of 0 can only grow: taking 1 away would wrap to 0xFFFFFFFF, which is the
      // SizePastBlock fault instead.
      const std::uint32_t size = Request::Get32(block + pos + Request::SizeAt);
      Request::Put32(block + pos + Request::SizeAt,
                     size == 0 || rng.Next() % 2 == 0 ? size + 1 : size - 1);
      return 1;
    }
    case Garble::NoTerminator:
      // What follows the last record looks like one more read, and then leads nowhere.
      Request::Put32(block + walk.terminator, Request::Read);
      // With the terminator at 20, the false read id takes bytes 20 to 23 and the fill runs from
      // 24 to the end, so that record's size reads as 0xFFFFFFFF.
      std::memset(block + walk.terminator + Request::EndSize, 0xFF,
                  Request::BlockSize - walk.terminator - Request::EndSize);
      return 1;
    case Garble::BadReplyWord:
      break;
  }
  // None of these is 1, the word returned with the other kinds.
  static constexpr std::uint32_t kWords[] = {0, 2, 0xFFFFFFFFu, 0x19980005u};
  return kWords[rng.Next() % 4];
}

bool PutUnknownId(std::uint8_t* block) {
  // Record 1 is the second one; the first is tried only when there is no second.
  return PutUnknownIdAt(block, 1) || PutUnknownIdAt(block, 0);
}

// The new id ends later walks at that record, so a second call with the same number on the same
// block returns false.
bool PutUnknownIdAt(std::uint8_t* block, std::uint32_t record) {
  const std::vector<std::uint32_t> positions = RecordPositions(block);
  if (record >= positions.size()) return false;
  Request::Put32(block + positions[record], UnknownReplyId);
  return true;
}
