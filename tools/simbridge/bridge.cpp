#include "tools/simbridge/bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

template <class... Args>
std::string Format(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

Bridge::Bridge(const Options& options, Output out)
    : Sink(std::move(out)),
      Airplane(options.aircraft),
      Script(options.script),
      Step(options.stepMs / 1000.0),
      Random(options.seed) {}

std::size_t Bridge::Slot(CommandKind kind) {
  return static_cast<std::size_t>(std::find(std::begin(FaultKinds), std::end(FaultKinds), kind) -
                                  std::begin(FaultKinds));
}

bool Bridge::Active(CommandKind kind, double now) const {
  const Fault& f = Faults[Slot(kind)];
  return f.On && now < f.Until;
}

void Bridge::Note(double now, const std::string& text) {
  Sink(Format("t=%.2f %s", now, text.c_str()));
}

void Bridge::Tick(double now) {
  while (NextStep < Script.size() && Script[NextStep].due <= now && !Quit)
    Execute(Script[NextStep++].command, now);

  for (CommandKind kind : FaultKinds)
    if (FaultOf(kind).On && now >= FaultOf(kind).Until) EndFault(kind, now);

  // Whole steps only, so the position changes every `step` seconds as a simulator's frames do.
  // Steps are counted from the start, so no rounding piles up over a long run.
  const auto due = static_cast<long long>(std::floor(now / Step + 1e-9));
  if (due > StepsDone) {
    Airplane.Advance(static_cast<double>(due - StepsDone) * Step);
    StepsDone = due;
  }

  const long long second = static_cast<long long>(std::floor(now));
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
    if (c.value <= 0) {
      if (f.On) EndFault(c.kind, now);
      return;
    }
    f.On = true;
    f.Until = now + c.value;
    f.Hits = 0;
    Note(now, CommandText(c));
    return;
  }
  const auto value = static_cast<long long>(c.value);
  switch (c.kind) {
    case CommandKind::Brakes:
      Airplane.Brakes[0] = Airplane.Brakes[1] = static_cast<std::uint16_t>(value);
      break;
    case CommandKind::Parking:
      Airplane.ParkingBrake = static_cast<std::uint16_t>(value);
      break;
    case CommandKind::Throttle:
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
    case CommandKind::Status:
      Note(now, StatusText());
      return;
    case CommandKind::Quit:
      Quit = true;
      break;
    default:
      break;
  }
  Note(now, CommandText(c));
}

double Bridge::HoldFor(double now) {
  if (!Active(CommandKind::Hang, now)) return 0;
  Fault& f = FaultOf(CommandKind::Hang);
  ++f.Hits;
  ++ExchangeCount;
  return f.Until - now;
}

std::uint32_t Bridge::Unreachable(std::string_view why, double now) {
  ++ExchangeCount;
  Note(now, "exchange not served: " + std::string(why));
  return 0;
}

std::uint32_t Bridge::Exchange(std::uint8_t* block, std::string_view blockName, double now) {
  ++ExchangeCount;
  if (blockName != LastBlockName) {
    LastBlockName = blockName;
    Note(now, "client block " + LastBlockName);
  }
  if (Active(CommandKind::Answer0, now)) {
    ++FaultOf(CommandKind::Answer0).Hits;
    return 0;
  }

  Airplane.VersionsReady = !Active(CommandKind::NotReady, now);
  if (!Airplane.VersionsReady) ++FaultOf(CommandKind::NotReady).Hits;
  const ServeOutcome outcome = ServeArea(block, Airplane);
  if (outcome.error != ServeError::None) {
    Note(now, Format("bad request: %s, record %u at byte %u", ServeErrorText(outcome.error),
                     outcome.records + 1, outcome.badAt));
    return 0;
  }
  if (Airplane.ClientVersionWrites != 0 && Airplane.ClientVersion != TracedClientVersion) {
    TracedClientVersion = Airplane.ClientVersion;
    Note(now, Format("client version %u", Airplane.ClientVersion));
  }

  if (Active(CommandKind::UnknownId, now)) {
    if (PutUnknownId(block)) ++FaultOf(CommandKind::UnknownId).Hits;
  } else if (Active(CommandKind::Garbage, now)) {
    ++FaultOf(CommandKind::Garbage).Hits;
    const auto kind = static_cast<Garble>(NextGarble++ % GarbleKinds);
    return GarbleReply(block, kind, Random.Next());
  }
  return 1;
}

std::string Bridge::StatusText() const {
  const Aircraft& a = Airplane;
  return Format(
      "status lat=%.8f lon=%.8f heading=%.3f dist=%.3f groundspeed=%d onground=%u brakes=%u,%u "
      "parking=%u throttles=%d,%d,%d,%d engines=%d creep=%g writes=%llu exchanges=%llu",
      Scale::LatitudeDegrees(a.Latitude), Scale::LongitudeDegrees(a.Longitude),
      Scale::HeadingDegrees(a.Heading), a.DistanceFromSpot(), a.GroundSpeedRaw(), a.OnGround,
      a.Brakes[0], a.Brakes[1], a.ParkingBrake, a.Throttles[0], a.Throttles[1], a.Throttles[2],
      a.Throttles[3], a.Engines, a.Creep, static_cast<unsigned long long>(a.PositionWrites()),
      static_cast<unsigned long long>(ExchangeCount));
}
