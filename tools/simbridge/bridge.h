// The stand-in bridge's behaviour, apart from Windows: the aircraft, the faults and their timing,
// the script, and the trace it prints. The Win32 main owns the window, the clock and the shared
// block, and calls in here with the time in seconds since start; nothing here reads a clock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tools/simbridge/aircraft.h"
#include "tools/simbridge/options.h"
#include "tools/simbridge/script.h"
#include "tools/simbridge/serve.h"

class Bridge {
 public:
  using Output = std::function<void(const std::string& line)>;

  Bridge(const Options& options, Output output);

  // Run what is due at `now`: script steps, the ends of faults, the aircraft's motion in whole
  // integration steps, and the once-a-second trace line.
  void Tick(double now);
  // Carry out one command at `now`.
  void Execute(const Command& command, double now);

  // For an exchange message arriving at `now`: how many seconds to hold it before answering 0
  // (the hang fault), or 0 to serve it.
  double HoldFor(double now);
  // Serve `block`, the client's block named `blockName`, with the faults in force at `now`, and
  // return the reply word. The caller hands over a private copy and writes it back afterwards.
  std::uint32_t Exchange(std::uint8_t* block, std::string_view blockName, double now);
  // An exchange whose block could not be reached (atom or mapping gone): traced, answered 0.
  std::uint32_t Unreachable(std::string_view why, double now);

  // Whether the server window should exist at `now` (not while the vanish fault lasts).
  bool WindowWanted(double now) const { return !Active(CommandKind::Vanish, now); }
  bool QuitRequested() const { return Quit; }

  // Print "t=<now> <text>", as every event line is.
  void Note(double now, const std::string& text);

  Aircraft& Plane() { return Airplane; }
  std::uint64_t Exchanges() const { return ExchangeCount; }

 private:
  struct Fault {
    double Until = 0;
    bool On = false;
    std::uint64_t Hits = 0;  // exchanges it acted on
  };
  static constexpr std::size_t kFaultSlots = std::size(FaultKinds);

  static std::size_t Slot(CommandKind kind);
  bool Active(CommandKind kind, double now) const;
  Fault& FaultOf(CommandKind kind) { return Faults[Slot(kind)]; }
  void EndFault(CommandKind kind, double now);
  std::string StatusText() const;

  Output Sink;
  Aircraft Airplane;
  std::vector<ScriptStep> Script;
  std::size_t NextStep = 0;
  double Step;
  long long StepsDone = 0;
  long long TracedSecond = 0;
  std::array<Fault, kFaultSlots> Faults{};
  FaultRandom Random;
  std::uint32_t NextGarble = 0;
  std::uint64_t ExchangeCount = 0;
  int TracedClientVersion = -1;
  std::string LastBlockName;
  bool Quit = false;
};
