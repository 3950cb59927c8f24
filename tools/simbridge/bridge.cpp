/*
 * Decides how each client exchange is answered (held, refused, served, cut short or garbled) while
 * commands change a simulated aircraft and switch timed faults on and off. Tick runs the script's
 * due commands, ends expired faults and moves the aircraft. A message goes to HoldAttempt first;
 * if held, ReleaseHold tells when it may be answered 0, otherwise Exchange serves it. Exchange
 * passes served records to CountPosition, whose running counts StatusText prints. These methods
 * share the fault table, the aircraft and the counters, so they rely on one caller at a time.
 */
#include "tools/simbridge/bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "tools/simbridge/request_layout.h"
#include "tools/simbridge/sim_map.h"

namespace {

template <class... Args>
std::string Format(const char* format, Args... args) {
  // Output beyond 1023 characters is cut off, since snprintf keeps one byte for the terminator.
  // The arguments go through C varargs, so a std::string has to be passed as c_str().
  char text[1024];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Whether a record's offset and size are exactly those of `value`.
bool IsValue(std::uint32_t offset, std::uint32_t size, SimMap::Value value) {
  // A read that merely covers the value within a larger range does not match, so it is not counted
  // as a position read.
  return offset == value.offset && size == value.width;
}

// Whether a served request reads the latitude and the longitude: a client's poll, as the status
// counts reads.
bool ReadsPosition(const std::uint8_t* block) {
  bool latitude = false, longitude = false;
  for (std::uint32_t pos : RecordPositions(block)) {
    if (Request::Get32(block + pos) != Request::Read) continue;
    const std::uint32_t offset = Request::Get32(block + pos + Request::OffsetAt);
    const std::uint32_t size = Request::Get32(block + pos + Request::SizeAt);
    latitude = latitude || IsValue(offset, size, SimMap::Latitude);
    longitude = longitude || IsValue(offset, size, SimMap::Longitude);
  }
  return latitude && longitude;
}

}  // namespace

// The step arrives in milliseconds and is kept in seconds: 50 becomes 0.05. Tick divides by it, so
// it has to be above zero.
Bridge::Bridge(const Options& options, Output out)
    : Sink(std::move(out)),
      Airplane(options.aircraft),
      Script(options.script),
      Step(options.stepMs / 1000.0),
      Rate(options.rate),
      Random(options.seed) {}

// The result indexes Faults. A kind that is not in FaultKinds would give one past the last slot,
// so callers pass fault kinds only; Execute checks IsFault before it looks one up.
std::size_t Bridge::Slot(CommandKind kind) {
  return static_cast<std::size_t>(std::find(std::begin(FaultKinds), std::end(FaultKinds), kind) -
                                  std::begin(FaultKinds));
}

// The time is tested as well as the flag because On stays set until the next Tick calls EndFault.
// The end is exclusive: a 3-second fault begun at t=10 acts at 12.99 but not at 13.
bool Bridge::Active(CommandKind kind, double now) const {
  const Fault& f = Faults[Slot(kind)];
  return f.On && now < f.Until;
}

void Bridge::Note(double now, const std::string& text) {
  Sink(Format("t=%.2f %s", now, text.c_str()));
}

void Bridge::Tick(double now) {
  // The loop stops at the first step not yet due, so the script has to be in order of time. After
  // a late tick the overdue steps run in order, all with the present time. A quit among them
  // leaves the rest unrun.
  while (NextStep < Script.size() && Script[NextStep].due <= now && !Quit)
    Execute(Script[NextStep++].command, now);

  // Faults end after the script has run, so a step that renews a fault at the moment it expires
  // extends it with no "over" line in between.
  for (CommandKind kind : FaultKinds)
    if (FaultOf(kind).On && now >= FaultOf(kind).Until) EndFault(kind, now);

  // Whole steps only, so the position changes every `step` seconds as a simulator's frames do.
  // Steps are counted from the start, so no rounding piles up over a long run.
  const auto due = static_cast<long long>(std::floor(now / Step + 1e-9));
  // The small term added before the floor matters at exact multiples: 0.15 / 0.05 comes out just
  // under 3 in doubles and would lose a step. With a step of 0.05, 3 steps done and now at 0.27,
  // due is 5, so the aircraft advances 2 steps, 0.1 s times Rate.
  if (due > StepsDone) {
    Airplane.Advance(static_cast<double>(due - StepsDone) * Step * Rate);
    StepsDone = due;
  }

  const long long second = static_cast<long long>(std::floor(now));
  // Seconds missed by a late tick are not made up: going from 3 to 6 prints one line, for 6. The
  // first line comes at second 1, as TracedSecond starts at 0.
  if (second > TracedSecond) {
    TracedSecond = second;
    Sink(Format("t=%lld dist=%.3f writes=%llu", second, Airplane.DistanceFromSpot(),
                static_cast<unsigned long long>(Airplane.PositionWrites())));
  }
}

void Bridge::EndFault(CommandKind kind, double now) {
  Fault& f = FaultOf(kind);
  f.On = false;
  // The window's own coming and going is told by whoever owns it.
  if (kind == CommandKind::Vanish)
    Note(now, "vanish over");
  else
    Note(now, Format("%s over (%llu exchanges)", CommandName(kind),
                     static_cast<unsigned long long>(f.Hits)));
}

void Bridge::Execute(const Command& c, double now) {
  if (IsFault(c.kind)) {
    Fault& f = FaultOf(c.kind);
    // A fault's value is its length in seconds; zero or less ends it now, and does nothing if it
    // is not on.
    if (c.value <= 0) {
      if (f.On) EndFault(c.kind, now);
      return;
    }
    // Giving a fault that is already on starts its time and its hit count afresh, measured from
    // now and not added to the old end.
    f.On = true;
    f.Until = now + c.value;
    f.Hits = 0;
    // Without this, a repeat of the last held request would go on with the old attempt number
    // instead of starting at 1.
    if (c.kind == CommandKind::Hang || c.kind == CommandKind::Late) HoldingChain = false;
    Note(now, CommandText(c));
    return;
  }
  // Drops any fraction for the settings stored as integers; creep and speed below take c.value
  // itself.
  const auto value = static_cast<long long>(c.value);
  switch (c.kind) {
    case CommandKind::Brakes:
      Airplane.Brakes[0] = Airplane.Brakes[1] = static_cast<std::uint16_t>(value);
      break;
    case CommandKind::Parking:
      Airplane.ParkingBrake = static_cast<std::uint16_t>(value);
      break;
    case CommandKind::Throttle:
      // Engine 0 means all four; otherwise engines are numbered from 1, so engine 3 sets
      // Throttles[2].
      for (int i = 0; i < 4; ++i)
        if (c.engine == 0 || c.engine == i + 1)
          Airplane.Throttles[i] = static_cast<std::int16_t>(value);
      break;
    case CommandKind::Engines:
      Airplane.Engines = static_cast<std::int16_t>(value);
      break;
    case CommandKind::Liftoff:
      Airplane.OnGround = 0;
      break;
    case CommandKind::Land:
      Airplane.OnGround = 1;
      break;
    case CommandKind::Creep:
      Airplane.Creep = c.value;
      break;
    case CommandKind::Speed:
      Airplane.ForcedSpeed = c.value;
      break;
    case CommandKind::SpeedAuto:
      Airplane.ForcedSpeed.reset();
      break;
    case CommandKind::Cut:
      // Only one cut can be pending, so a new command replaces the earlier one. The read number
      // counts from 1 over the bridge's life, while the record is an index from 0.
      CutPending = true;
      CutRead = static_cast<std::uint64_t>(c.value);
      CutRecord = static_cast<std::uint32_t>(c.record);
      break;
    case CommandKind::Status:
      Note(now, StatusText());
      // Returns early so that the status line is not followed by an echo of the command.
      return;
    case CommandKind::Quit:
      Quit = true;
      break;
    default:
      break;
  }
  Note(now, CommandText(c));
}

bool Bridge::HoldAttempt(const std::uint8_t* block, std::string_view blockName, double now) {
  const bool hang = Active(CommandKind::Hang, now);
  if (!hang && !Active(CommandKind::Late, now)) return false;
  const std::uint32_t size = RequestBytes(block);
  // The sizes are compared first, so that equal compares whole requests and not just a common
  // beginning.
  const bool retry = HoldingChain && blockName == HangBlock && HangRequest.size() == size &&
                     std::equal(HangRequest.begin(), HangRequest.end(), block);
  if (!retry) {
    HangBlock = blockName;
    HangRequest.assign(block, block + size);
    HangAttemptCount = 0;
  }
  ++HangAttemptCount;
  unsigned reads = 0, writes = 0;
  for (std::uint32_t pos : RecordPositions(block))
    ++(Request::Get32(block + pos) == Request::Read ? reads : writes);
  const auto trace = [&](const char* fault, const char* what) {
    Note(now, Format("%s: attempt %u of an exchange on %s (%u reads, %u writes), %s", fault,
                     HangAttemptCount, HangBlock.c_str(), reads, writes, what));
  };
  // With SenderLastAttempt at 9, the late fault alone holds attempts 1 to 8 and lets the ninth
  // through. HoldingChain is still set here, so the caller has to go on to Exchange, which clears
  // it.
  if (!hang && HangAttemptCount >= SenderLastAttempt) {
    // Served (Exchange ends the chain): the next message is a new exchange.
    trace("late", "served");
    return false;
  }
  // Hang wins when both faults are on. ReleaseHold later asks about this same fault, so the hold
  // depends on the one that took it.
  HeldBy = hang ? CommandKind::Hang : CommandKind::Late;
  ++FaultOf(HeldBy).Hits;
  // Held attempts count as exchanges here; one that is let through is counted by Exchange instead,
  // so none counts twice.
  ++ExchangeCount;
  HoldingChain = true;
  trace(CommandName(HeldBy), "held");
  return true;
}

bool Bridge::ReleaseHold(double since, bool nextWaiting, double now) {
  // Past the time-out by this much, a sender has given up even on a loaded machine.
  constexpr double kMargin = 0.5;
  // For a message held since t=10, a waiting next message frees it from t=12. With none waiting it
  // is freed from t=12.5, and only if the fault is over by then. Quit frees it at once.
  const double held = now - since;
  const bool holdOn = Active(HeldBy, now);
  const bool senderMovedOn = nextWaiting && held >= SenderTimeoutSeconds;
  const bool waitedOut = !holdOn && held >= SenderTimeoutSeconds + kMargin;
  if (!senderMovedOn && !waitedOut && !Quit) return false;
  const std::string fault = CommandName(HeldBy);
  const std::string reason = senderMovedOn ? "its sender sent again"
                             : Quit        ? "quit"
                                           : fault + " over";
  Note(now, Format("%s: attempt %u answered 0 after %.2f s (%s)", fault.c_str(), HangAttemptCount,
                   held, reason.c_str()));
  return true;
}

std::uint32_t Bridge::Unreachable(std::string_view why, double now) {
  ++ExchangeCount;
  // Breaks the run of attempts, so the next held message is attempt 1 even if its bytes match.
  HoldingChain = false;
  Note(now, "exchange not served: " + std::string(why));
  return 0;
}

std::uint32_t Bridge::Exchange(std::uint8_t* block, std::string_view blockName, double now) {
  ++ExchangeCount;
  HoldingChain = false;
  if (blockName != LastBlockName) {
    LastBlockName = blockName;
    Note(now, "client block " + LastBlockName);
  }
  // Answered before serving: the aircraft, the block and the position counts stay as they were.
  if (Active(CommandKind::Answer0, now)) {
    ++FaultOf(CommandKind::Answer0).Hits;
    return 0;
  }

  // Set anew for each served exchange, so the aircraft is ready again as soon as the fault is
  // over.
  Airplane.VersionsReady = !Active(CommandKind::NotReady, now);
  if (!Airplane.VersionsReady) ++FaultOf(CommandKind::NotReady).Hits;
  const ServeOutcome outcome = ServeArea(block, Airplane);
  if (outcome.error != ServeError::None) {
    Note(now, Format("bad request: %s, record %u at byte %u", ServeErrorText(outcome.error),
                     outcome.records + 1, outcome.badAt));
    // A bad request leaves before CountPosition, so it never enters the position counts.
    return 0;
  }
  // A cut is made on the position read it names, after serving: the client gets the records before
  // it and, for the rest, the zeros it queued.
  const std::vector<std::uint32_t> records = RecordPositions(block);
  std::size_t delivered = records.size();
  // This read is not counted yet, hence the + 1: a cut at read 5 is made when Counts.reads is 4.
  // With CutRecord 2, records 0 and 1 are delivered.
  const bool cut = CutPending && ReadsPosition(block) && Counts.reads + 1 == CutRead &&
                   CutRecord < records.size();
  if (cut) delivered = CutRecord;
  // Counting comes before PutUnknownIdAt, PutUnknownId or GarbleReply changes the block, so it
  // works from the records as they were served.
  CountPosition(block, delivered, now);
  if (cut) {
    CutPending = false;
    PutUnknownIdAt(block, CutRecord);
    ++Counts.cuts;
    Note(now, Format("cut: position read %llu (evaluated %llu) cut at record %u of %zu",
                     static_cast<unsigned long long>(Counts.reads),
                     static_cast<unsigned long long>(Counts.evaluated), CutRecord, records.size()));
  }
  if (Airplane.ClientVersionWrites != 0 && Airplane.ClientVersion != TracedClientVersion) {
    TracedClientVersion = Airplane.ClientVersion;
    Note(now, Format("client version %u", Airplane.ClientVersion));
  }

  if (Active(CommandKind::UnknownId, now)) {
    // Counts a hit only when PutUnknownId reports that it changed the block. While this fault is
    // on, garbage does not act.
    if (PutUnknownId(block)) ++FaultOf(CommandKind::UnknownId).Hits;
  } else if (Active(CommandKind::Garbage, now)) {
    ++FaultOf(CommandKind::Garbage).Hits;
    // NextGarble is not reset between garbage faults, so the kinds go on in turn from where the
    // last fault stopped.
    const auto kind = static_cast<Garble>(NextGarble++ % GarbleKinds);
    return GarbleReply(block, kind, Random.Next());
  }
  return 1;
}

// The client reads latitude and longitude in one exchange and writes the held position back in
// the next; the served request's records say which of the two an exchange was.
void Bridge::CountPosition(const std::uint8_t* block, std::size_t delivered, double now) {
  // The records are gathered first and judged afterwards, the write before the read, because a
  // write belongs to an earlier read. If a value occurs twice in a request, the later record wins.
  bool readLatitude = false, readLongitude = false, wrote = false;
  std::int64_t latitude = 0, longitude = 0;
  bool wroteLatitude = false, wroteLongitude = false, wroteHeading = false;
  std::int64_t writtenLatitude = 0, writtenLongitude = 0;
  std::uint32_t writtenHeading = 0;
  Served served;
  bool readsPosition = false;
  const std::vector<std::uint32_t> positions = RecordPositions(block);
  for (std::size_t n = 0; n < positions.size(); ++n) {
    const std::uint32_t pos = positions[n];
    const std::uint32_t offset = Request::Get32(block + pos + Request::OffsetAt);
    const std::uint32_t size = Request::Get32(block + pos + Request::SizeAt);
    const bool read = Request::Get32(block + pos) == Request::Read;
    // Read and write records have headers of different lengths, so the value's place depends on
    // the kind.
    const std::uint8_t* data = block + pos + (read ? Request::ReadHeader : Request::WriteHeader);
    const bool isLatitude = IsValue(offset, size, SimMap::Latitude);
    const bool isLongitude = IsValue(offset, size, SimMap::Longitude);
    const bool isHeading = IsValue(offset, size, SimMap::Heading);
    const bool reaches = n < delivered;
    if (read && (isLatitude || isLongitude || isHeading)) readsPosition = true;
    if (read && isLatitude) {
      readLatitude = true;
      latitude = static_cast<std::int64_t>(Request::Get64(data));
      served.latitude = reaches;
      served.latitudeValue = latitude;
    } else if (read && isLongitude) {
      readLongitude = true;
      longitude = static_cast<std::int64_t>(Request::Get64(data));
      served.longitude = reaches;
      served.longitudeValue = longitude;
    } else if (read && isHeading) {
      served.heading = reaches;
      served.headingValue = Request::Get32(data);
    } else if (!read && isLatitude) {
      // Latitude or longitude alone makes this a position write; a heading alone does not.
      wrote = wroteLatitude = true;
      writtenLatitude = static_cast<std::int64_t>(Request::Get64(data));
    } else if (!read && isLongitude) {
      wrote = wroteLongitude = true;
      writtenLongitude = static_cast<std::int64_t>(Request::Get64(data));
    } else if (!read && isHeading) {
      wroteHeading = true;
      writtenHeading = Request::Get32(data);
    }
  }
  PositionCounts& c = Counts;
  const auto high = [](std::int64_t v) { return static_cast<std::uint32_t>(v >> 32); };
  // Held minus read in the high halves, with 32-bit wrap-around, as a client's drift test takes it.
  const auto drift = [&](std::int64_t heldValue, std::int64_t readValue) {
    // The subtraction is unsigned, so it wraps instead of overflowing: high halves of 2 held and
    // 0xFFFFFFFF read give 3.
    return static_cast<std::int32_t>(high(heldValue) - high(readValue));
  };
  // Has to run before AwaitingWrite is cleared and before ReadLatitude and ReadLongitude take new
  // values, as it measures against the read being answered.
  if (wrote && AwaitingWrite) {
    const Aircraft& a = Airplane;
    const std::int32_t dlat = drift(a.Latitude, ReadLatitude);
    const std::int32_t dlon = drift(a.Longitude, ReadLongitude);
    // The first drift sets both ends of the range. Starting from the initial zeros, drifts of 5
    // and 8 would wrongly give 0..8 instead of 5..8.
    const bool first = c.keptReads++ == 0;
    c.keptLatitudeMin = first ? dlat : std::min(c.keptLatitudeMin, dlat);
    c.keptLatitudeMax = first ? dlat : std::max(c.keptLatitudeMax, dlat);
    c.keptLongitudeMin = first ? dlon : std::min(c.keptLongitudeMin, dlon);
    c.keptLongitudeMax = first ? dlon : std::max(c.keptLongitudeMax, dlon);
    LastKept = true;
  }
  if (wrote) {
    // Only the first write after an evaluated read counts. Each evaluated read ends up in
    // writtenBack or notWrittenBack, so evaluated equals their sum, plus one while AwaitingWrite
    // is set.
    if (AwaitingWrite) ++c.writtenBack;
    AwaitingWrite = false;
    const Aircraft& a = Airplane;
    if (!c.held || a.Latitude != c.heldLatitude || a.Longitude != c.heldLongitude ||
        a.Heading != c.heldHeading) {
      ++c.heldChanges;
      c.maxDriftLatitude = c.maxDriftLongitude = 0;
      // Still the delivery of an earlier exchange, since LastServed is replaced further down. If
      // that reply was cut before the longitude, s.longitude is false and writing any longitude
      // makes the hold unserved.
      const Served& s = LastServed;
      const bool unserved =
          (wroteLatitude && (!s.latitude || writtenLatitude != s.latitudeValue)) ||
          (wroteLongitude && (!s.longitude || writtenLongitude != s.longitudeValue)) ||
          (wroteHeading && (!s.heading || writtenHeading != s.headingValue));
      if (unserved) ++c.unservedHolds;
    }
    c.held = true;
    c.heldLatitude = a.Latitude;
    c.heldLongitude = a.Longitude;
    c.heldHeading = a.Heading;
  }
  // Replaced as a whole, so a request that reads only the heading leaves latitude and longitude
  // marked as not delivered.
  if (readsPosition) LastServed = served;
  if (!readLatitude || !readLongitude) return;
  // The first read counts as changed, having nothing to compare with.
  const bool changed = c.reads == 0 || latitude != ReadLatitude || longitude != ReadLongitude;
  const std::int64_t previousLatitude = ReadLatitude, previousLongitude = ReadLongitude;
  ++c.reads;
  ReadLatitude = latitude;
  ReadLongitude = longitude;
  if (AwaitingWrite) {
    ++c.notWrittenBack;
    // The read before this one got no write: where a holding client let go.
    if (LastKept && c.held) {
      // Known only one read later. Say read 1 is written back, read 2 has moved and gets no write:
      // when read 3 arrives, the drift is taken from read 2, the previous values saved above.
      ++c.letGo;
      c.letGoLatitude = drift(c.heldLatitude, previousLatitude);
      c.letGoLongitude = drift(c.heldLongitude, previousLongitude);
      Note(now, Format("let go at dlat=%d dlon=%d", c.letGoLatitude, c.letGoLongitude));
    }
    // Makes each run of kept reads count one letting go, however many unanswered reads follow.
    LastKept = false;
  }
  // A read that shows the same position as the last one expects no write, so it counts neither
  // way.
  AwaitingWrite = changed;
  if (changed) ++c.evaluated;
  if (c.held) {
    c.driftLatitude = drift(c.heldLatitude, latitude);
    c.driftLongitude = drift(c.heldLongitude, longitude);
    // llabs works on a 64-bit value, so even a drift of -2147483648 has a magnitude that fits.
    c.maxDriftLatitude = std::max<std::int64_t>(c.maxDriftLatitude, std::llabs(c.driftLatitude));
    c.maxDriftLongitude = std::max<std::int64_t>(c.maxDriftLongitude, std::llabs(c.driftLongitude));
  }
}

std::string Bridge::StatusText() const {
  const Aircraft& a = Airplane;
  const PositionCounts& c = Counts;
  // Gives the 64-bit counters and coordinates the exact type %llu and %llX expect; a negative
  // latitude is therefore printed as its two's complement bits.
  const auto U = [](auto v) { return static_cast<unsigned long long>(v); };
  // Raw, so that two bridges' held positions compare exactly.
  const std::string held =
      c.held ? Format("%016llX,%016llX,%08X", U(c.heldLatitude), U(c.heldLongitude), c.heldHeading)
             : std::string("none");
  // The arguments have to follow the order and types of this text one for one. The kept ranges
  // read 0..0 until kept is above zero, so they mean something only together with it.
  return Format(
      "status lat=%.8f lon=%.8f heading=%.3f dist=%.3f groundspeed=%d onground=%u brakes=%u,%u "
      "parking=%u throttles=%d,%d,%d,%d engines=%d creep=%g writes=%llu exchanges=%llu "
      "reads=%llu evaluated=%llu written_back=%llu not_written_back=%llu held=%s "
      "held_changes=%llu dlat=%d dlon=%d max_dlat=%lld max_dlon=%lld kept=%llu kept_dlat=%d..%d "
      "kept_dlon=%d..%d let_go=%llu hang_attempts=%u unserved_holds=%llu cuts=%llu",
      Scale::LatitudeDegrees(a.Latitude), Scale::LongitudeDegrees(a.Longitude),
      Scale::HeadingDegrees(a.Heading), a.DistanceFromSpot(), a.GroundSpeedRaw(), a.OnGround,
      a.Brakes[0], a.Brakes[1], a.ParkingBrake, a.Throttles[0], a.Throttles[1], a.Throttles[2],
      a.Throttles[3], a.Engines, a.Creep, static_cast<unsigned long long>(a.PositionWrites()),
      static_cast<unsigned long long>(ExchangeCount), U(c.reads), U(c.evaluated), U(c.writtenBack),
      U(c.notWrittenBack), held.c_str(), U(c.heldChanges), c.driftLatitude, c.driftLongitude,
      c.maxDriftLatitude, c.maxDriftLongitude, U(c.keptReads), c.keptLatitudeMin, c.keptLatitudeMax,
      c.keptLongitudeMin, c.keptLongitudeMax, U(c.letGo), HangAttemptCount, U(c.unservedHolds),
      U(c.cuts));
}
