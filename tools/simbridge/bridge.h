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

// How long a client of the protocol waits for one attempt of an exchange.
inline constexpr double SenderTimeoutSeconds = 2.0;
// The last attempt a client of the protocol makes of one exchange: the one the late fault serves.
inline constexpr unsigned SenderLastAttempt = 9;

class Bridge {
 public:
  using Output = std::function<void(const std::string& line)>;

  Bridge(const Options& options, Output output);

  // Run what is due at `now`: script steps, the ends of faults, the aircraft's motion in whole
  // integration steps, and the once-a-second trace line.
  void Tick(double now);
  // Carry out one command at `now`.
  void Execute(const Command& command, double now);

  // The hang fault, attempt by attempt. An exchange message that arrives while the hang lasts is
  // held until its sender has given up on it, then answered 0 unserved, so the sender sees a
  // time-out on every attempt and the bridge sees every attempt. `block` is the request as it came:
  // a sender's retries repeat it unchanged under the same name, so a message with the request and
  // name of the last held one, with nothing served since, is the next attempt of the same exchange.
  // The late fault holds attempts the same way, but not an exchange's last (`SenderLastAttempt`),
  // which it serves; the hang fault, when on too, holds that one as well.
  // True: hold it (traced with its attempt number); false: serve it.
  bool HoldAttempt(const std::uint8_t* block, std::string_view blockName, double now);
  // Whether a message held since `since` may be answered now. Its sender's next message waiting
  // shows that the sender gave up and tried again; the time-out must have passed as well, so that
  // no other message can end a hold early. With the hang over and no next message, the hold ends
  // once the time-out has passed with a margin. Traced when it says yes.
  bool ReleaseHold(double since, bool nextWaiting, double now);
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
  // Attempts of the exchange held last (the hang or the late fault), the served last one included.
  unsigned HangAttempts() const { return HangAttemptCount; }

  // What the client's served exchanges did with the position: the counts tests judge a hold by.
  struct PositionCounts {
    std::uint64_t reads = 0;      // exchanges that read latitude and longitude
    std::uint64_t evaluated = 0;  // of those, the ones whose position differed from the read before
    std::uint64_t writtenBack =
        0;  // evaluated reads followed by a position write before the next read
    std::uint64_t notWrittenBack = 0;  // evaluated reads that the next read found without one
    bool held = false;                 // a position has been written
    std::int64_t heldLatitude = 0, heldLongitude = 0;  // the last one written, raw
    std::uint32_t heldHeading = 0;
    std::uint64_t heldChanges = 0;  // writes that put a position other than the one before
    // Held minus served, in the high halves as a client's drift test takes them (32-bit wrap), at
    // the last read, and the largest magnitudes at reads since the held position last changed.
    std::int32_t driftLatitude = 0, driftLongitude = 0;
    std::int64_t maxDriftLatitude = 0, maxDriftLongitude = 0;
    // Over the bridge's life, the drift (as above, signed) of every evaluated read a position
    // write followed, from the position that write put: the reads a client held through, their
    // smallest and largest drift each way. And the evaluated reads that ended a run of such reads
    // with none (the read a holding client let go at), the drift of the last of them from the
    // position held.
    std::uint64_t keptReads = 0;
    std::int32_t keptLatitudeMin = 0, keptLatitudeMax = 0;
    std::int32_t keptLongitudeMin = 0, keptLongitudeMax = 0;
    std::uint64_t letGo = 0;
    std::int32_t letGoLatitude = 0, letGoLongitude = 0;
    // Writes that put a new held position other than the latitude, longitude and heading the
    // exchange before it delivered: a client that holds what it never read (a value it was not
    // served reaches it as the zeros it queued). A record behind a cut is not delivered.
    std::uint64_t unservedHolds = 0;
    std::uint64_t cuts = 0;  // replies cut short by the cut command
  };
  const PositionCounts& Position() const { return Counts; }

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
  // `delivered`: how many of the block's records the client gets (all but those behind a cut).
  void CountPosition(const std::uint8_t* block, std::size_t delivered, double now);

  Output Sink;
  Aircraft Airplane;
  std::vector<ScriptStep> Script;
  std::size_t NextStep = 0;
  double Step;
  double Rate;  // simulated seconds per real second
  long long StepsDone = 0;
  long long TracedSecond = 0;
  std::array<Fault, kFaultSlots> Faults{};
  FaultRandom Random;
  std::uint32_t NextGarble = 0;
  std::uint64_t ExchangeCount = 0;
  int TracedClientVersion = -1;
  std::string LastBlockName;
  bool Quit = false;
  PositionCounts Counts;
  bool AwaitingWrite = false;  // the last read was evaluated and no position write followed yet
  bool LastKept = false;       // the evaluated read before it was followed by a position write
  // The last exchange that read any part of the position: what of it the client was delivered.
  struct Served {
    bool latitude = false, longitude = false, heading = false;
    std::int64_t latitudeValue = 0, longitudeValue = 0;
    std::uint32_t headingValue = 0;
  } LastServed;
  // A cut asked for and not yet made: position read number `read`, at record `record`.
  bool CutPending = false;
  std::uint64_t CutRead = 0;
  std::uint32_t CutRecord = 0;
  std::int64_t ReadLatitude = 0, ReadLongitude = 0;
  // The exchange held last: its block, its request up to the terminator, its attempts so far.
  // Attempts follow one another only while every message is held: a served one, or a new hang,
  // starts the next exchange (a client's reads of one tick and the next can be the same bytes).
  bool HoldingChain = false;
  std::string HangBlock;
  std::vector<std::uint8_t> HangRequest;
  unsigned HangAttemptCount = 0;
  CommandKind HeldBy = CommandKind::Hang;  // the fault that held the last held attempt
};
