// What one exchange (LinkProcess) brought, in one value: whether the server answered, how many
// records of the batch were delivered, and why a reply was refused or stopped short.
//
// A reply that stops early at a zero or unknown id is a success for the link (the server answered,
// the records before the stop were delivered), but the reads behind the stop keep the zeros they
// were queued with. So the value has no truth of its own: a plain `if (outcome)` would call a cut
// reply a success to a caller that needs every value. Each caller names the truth it decides on:
// Answered() for the link's true or false (the link stays open), Whole() for every value of the
// batch delivered.
#pragma once

#include <cstdint>

#include "link/link_result.h"

// How the reply walk judged a reply.
enum class ReplyCheck : std::uint8_t {
  Passed,     // the reply agrees with the batch and was delivered to its end
  NotWalked,  // no reply to walk: the exchange failed before (the code says why)
  // Stopped short: LinkOk, and only the records before the stop were delivered.
  CutAtZeroId,     // a zero id before the last record
  CutAtUnknownId,  // an id other than 0, 1 and 2, overwritten with 0 in the block
  // Refused: LinkBadData, nothing delivered.
  IdOutsideBlock,      // no room left in the block for the next id
  ExtraRecord,         // more records than were queued
  KindChanged,         // a read came back as a write, or the other way round
  HeaderOutsideBlock,  // a record's header runs past the block
  SizeChanged,         // a record's size is not the one queued
  DestinationChanged,  // a read's destination field is not the one queued
  DataOutsideBlock,    // a record's data runs past the block
};

// Discarding one is a compile error (link/CMakeLists.txt makes the warning one); a caller that has
// no use for it says so with a cast to void and a comment.
class [[nodiscard]] ExchangeOutcome {
 public:
  constexpr ExchangeOutcome(LinkResult code, std::uint32_t queued, std::uint32_t delivered,
                            ReplyCheck check)
      : Result(code), BatchSize(queued), DeliveredCount(delivered), Reason(check) {}
  // An exchange that failed before any reply was walked: nothing delivered.
  static constexpr ExchangeOutcome Failed(LinkResult code, std::uint32_t queued = 0) {
    return {code, queued, 0, ReplyCheck::NotWalked};
  }

  // LinkProcess's true: the server answered and its reply was taken, a reply cut short included.
  constexpr bool Answered() const { return Result == LinkOk; }
  // Succeeded, and every record of the batch was delivered.
  constexpr bool Whole() const { return Result == LinkOk && DeliveredCount == BatchSize; }
  // Succeeded, but the reply stopped before the last record: the rest kept their queued zeros.
  constexpr bool Cut() const { return Result == LinkOk && DeliveredCount < BatchSize; }

  constexpr LinkResult Code() const { return Result; }
  constexpr std::uint32_t Queued() const { return BatchSize; }          // records the batch held
  constexpr std::uint32_t Delivered() const { return DeliveredCount; }  // the first this many
  constexpr ReplyCheck Check() const { return Reason; }

 private:
  LinkResult Result;
  std::uint32_t BatchSize;
  std::uint32_t DeliveredCount;
  ReplyCheck Reason;
};
