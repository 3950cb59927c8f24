// The stand-in bridge's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/simbridge/aircraft.h"
#include "tools/simbridge/script.h"

struct Options {
  std::string windowClass = "UIPCMAIN";
  AircraftSetup aircraft;
  double stepMs = 50;  // how often the aircraft's motion is integrated
  // Simulated seconds per real second, as a simulator's time acceleration: the aircraft moves
  // that much farther per real second, while its served ground speed stays the creep rate.
  double rate = 1;
  std::uint32_t seed = 1;  // for the garbage fault's choices
  std::vector<ScriptStep> script;
  bool help = false;
};

extern const char* const SimbridgeUsage;

// Parse argv[1..argc-1]. On failure `error` names the argument and false is returned.
bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error);
