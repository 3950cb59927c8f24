// The hold decision: what one whole reading of the aircraft does to the hold. A pure function of
// the hold state and the reading, with no link calls, so every boundary is tested with tables of
// readings; the poll cycle does the exchanges around it and keeps the state it returns.
#pragma once

#include <cstdint>

#include "hold/poll.h"
#include "link/offsets.h"

// One tick's reading, every queued read delivered. Each field has its offset's type (offsets.h).
struct Reading {
  std::uint16_t onGround;
  std::uint16_t brake1;
  std::uint16_t brake2;
  std::uint16_t parkingBrake;
  std::int32_t groundSpeed;
  Raw8 latitude;
  Raw8 longitude;
  Raw4 heading;
  std::int16_t engineCount;
  // Levers of engines 1 to 4. One the tick did not read (the engine count grew since the reads
  // were queued) is 0: idle, never what an earlier tick left behind.
  std::int16_t throttle[4];
};

enum class HoldAction : std::uint8_t {
  Nothing,  // no write: an unchanged position, an arming or idle tick
  Write,    // holding (the hold may have just fired): write back next's held position
  Release,  // the hold has just ended; nothing is written
};

struct HoldDecision {
  HoldAction action;
  HoldVariables next;  // the hold state after the reading; Connected as it was
};

HoldDecision DecideHold(const HoldVariables& state, const Reading& reading);
