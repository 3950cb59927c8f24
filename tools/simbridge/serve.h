// The server's side of an exchange: working through the request area a client handed over, and the
// hostile edits the stand-in bridge can make to a reply on purpose.
//
// The block comes from another process, so nothing in it is trusted: every header, size and offset
// is checked against the block and the offset space before anything is read or written, and a
// request that fails any check is left exactly as it came.
#pragma once

#include <cstdint>
#include <vector>

// Where reads are answered from and writes go to.
class OffsetSpace {
 public:
  virtual ~OffsetSpace() = default;
  // Whether [offset, offset + size) lies in this space; a record outside it makes the request bad.
  virtual bool Holds(std::uint32_t offset, std::uint32_t size) const = 0;
  // Fill `reply` with `size` bytes from `offset`. A space may leave it untouched (an offset it has
  // nothing for).
  virtual void Read(std::uint32_t offset, std::uint32_t size, std::uint8_t* reply) = 0;
  virtual void Write(std::uint32_t offset, std::uint32_t size, const std::uint8_t* data) = 0;
};

enum class ServeError {
  None,
  UnknownId,        // an id other than read, write or the terminator
  HeaderPastBlock,  // a record header that does not fit in the block
  DataPastBlock,    // reply space or data running past the block
  NoTerminator,     // the records run to the block's end without a terminator
  OutsideSpace,     // offset and size not within the offset space
};

struct ServeOutcome {
  ServeError error = ServeError::None;
  std::uint32_t records = 0;  // records served; on error, records checked before the bad one
  std::uint32_t badAt = 0;    // byte position of the bad record
};

const char* ServeErrorText(ServeError error);

// Work through the records of `block` (Request::BlockSize bytes) up to the terminator. The whole
// request is checked first; only a well-formed one has its reads answered and its writes applied,
// in record order, so a read behind a write of the same offset sees the written bytes. Headers are
// never changed.
ServeOutcome ServeArea(std::uint8_t* block, OffsetSpace& space);

// Start positions of the records of a request that ServeArea accepted.
std::vector<std::uint32_t> RecordPositions(const std::uint8_t* block);

// Bytes a request takes, its terminator included; the whole block when it is not well-formed.
std::uint32_t RequestBytes(const std::uint8_t* block);

// --- Hostile replies ---------------------------------------------------------------------------
// Edits to a served block, each of which a careful client must refuse (or, for an unknown id,
// stop at). `random` picks the record and the bad values, so a run is repeatable from its seed.

enum class Garble {
  RandomId,       // a record's id replaced by another value (never 0 nor its own)
  SizePastBlock,  // a record's size reaching past the block
  SizeChanged,    // a record's size one more or one less than was asked
  NoTerminator,   // the terminator overwritten and the rest of the block filled with 0xFF
  BadReplyWord,   // the block left alone, the answer not 1
};
inline constexpr int GarbleKinds = 5;
const char* GarbleText(Garble kind);

// Apply `kind` to a served block and return the reply word to answer with. A request without
// records gets BadReplyWord whatever was asked, since there is nothing else to spoil.
std::uint32_t GarbleReply(std::uint8_t* block, Garble kind, std::uint32_t random);

// The id the unknown-id fault writes: neither read, write nor terminator.
inline constexpr std::uint32_t UnknownReplyId = 0x0BADF00D;

// Put UnknownReplyId into the second record (the first when there is only one), so a client
// delivers at most the first record. False when the request has no record.
bool PutUnknownId(std::uint8_t* block);
// Put UnknownReplyId into record `record` (0 = the first). False when the request has fewer.
bool PutUnknownIdAt(std::uint8_t* block, std::uint32_t record);

// A small repeatable generator for the faults (xorshift32); never yields 0 for a non-zero seed.
struct FaultRandom {
  std::uint32_t state;
  explicit FaultRandom(std::uint32_t seed) : state(seed != 0 ? seed : 0x9E3779B9u) {}
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};
