// The poll cycle: keeps the link up, reads the aircraft's state once per tick, and arms, holds and
// releases a braked, creeping aircraft's position.
#pragma once

#include <cstdint>

#include "hold/decision.h"

// Runs one poll cycle. Called once per tick of the main window's timer.
void PollSimulator();

// The poll cycle's process-wide state: zero at start, touched only by PollSimulator, never saved.
// One instance, so that `HoldState = {};` resets every field; tests read it and start each story
// so. Decision changes only on a tick whose reading is whole, and so does EngineCount.
struct HoldVariables {
  bool Connected;            // the link was opened here and no read exchange has failed since
  std::int16_t EngineCount;  // from the last whole reading; guards which levers are read
  HoldDecisionState Decision;
};
extern HoldVariables HoldState;
