#include "bridge.h"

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
    : output(std::move(out)),
      aircraft(options.aircraft),
      script(options.script),
      step(options.stepMs / 1000.0),
      random(options.seed) {}

std::size_t Bridge::Slot(CommandKind kind) {
  return static_cast<std::size_t>(std::find(std::begin(FaultKinds), std::end(FaultKinds), kind) -
                                  std::begin(FaultKinds));
}

bool Bridge::Active(CommandKind kind, double now) const {
  const Fault& f = faults[Slot(kind)];
  return f.on && now < f.until;
}

void Bridge::Note(double now, const std::string& text) {
  output(Format("t=%.2f %s", now, text.c_str()));
}

void Bridge::Tick(double now) {
  while (nextStep < script.size() && script[nextStep].due <= now && !quit)
    Execute(script[nextStep++].command, now);

  for (CommandKind kind : FaultKinds)
    if (FaultOf(kind).on && now >= FaultOf(kind).until) EndFault(kind, now);

  // Whole steps only, so the position changes every `step` seconds as a simulator's frames do.
  // Steps are counted from the start, so no rounding piles up over a long run.
  const auto due = static_cast<long long>(std::floor(now / step + 1e-9));
  if (due > stepsDone) {
    aircraft.Advance(static_cast<double>(due - stepsDone) * step);
    stepsDone = due;
  }

  const long long second = static_cast<long long>(std::floor(now));
  if (second > tracedSecond) {
    tracedSecond = second;
    output(Format("t=%lld dist=%.3f writes=%llu", second, aircraft.DistanceFromSpot(),
                  static_cast<unsigned long long>(aircraft.PositionWrites())));
  }
}

void Bridge::EndFault(CommandKind kind, double now) {
  Fault& f = FaultOf(kind);
  f.on = false;
  // The window's own coming and going is told by whoever owns it.
  if (kind == CommandKind::Vanish)
    Note(now, "vanish over");
  else
    Note(now, Format("%s over (%llu exchanges)", CommandName(kind),
                     static_cast<unsigned long long>(f.hits)));
}

void Bridge::Execute(const Command& c, double now) {
  if (IsFault(c.kind)) {
    Fault& f = FaultOf(c.kind);
    if (c.value <= 0) {
      if (f.on) EndFault(c.kind, now);
      return;
    }
    f.on = true;
    f.until = now + c.value;
    f.hits = 0;
    Note(now, CommandText(c));
    return;
  }
  const auto value = static_cast<long long>(c.value);
  switch (c.kind) {
    case CommandKind::Brakes:
      aircraft.brakes[0] = aircraft.brakes[1] = static_cast<std::uint16_t>(value);
      break;
    case CommandKind::Parking:
      aircraft.parkingBrake = static_cast<std::uint16_t>(value);
      break;
    case CommandKind::Throttle:
      for (int i = 0; i < 4; ++i)
        if (c.engine == 0 || c.engine == i + 1)
          aircraft.throttles[i] = static_cast<std::int16_t>(value);
      break;
    case CommandKind::Engines:
      aircraft.engines = static_cast<std::int16_t>(value);
      break;
    case CommandKind::Liftoff:
      aircraft.onGround = 0;
      break;
    case CommandKind::Land:
      aircraft.onGround = 1;
      break;
    case CommandKind::Creep:
      aircraft.creep = c.value;
      break;
    case CommandKind::Speed:
      aircraft.forcedSpeed = c.value;
      break;
    case CommandKind::SpeedAuto:
      aircraft.forcedSpeed.reset();
      break;
    case CommandKind::Status:
      Note(now, StatusText());
      return;
    case CommandKind::Quit:
      quit = true;
      break;
    default:
      break;
  }
  Note(now, CommandText(c));
}

double Bridge::HoldFor(double now) {
  if (!Active(CommandKind::Hang, now)) return 0;
  Fault& f = FaultOf(CommandKind::Hang);
  ++f.hits;
  ++exchanges;
  return f.until - now;
}

std::uint32_t Bridge::Unreachable(std::string_view why, double now) {
  ++exchanges;
  Note(now, "exchange not served: " + std::string(why));
  return 0;
}

std::uint32_t Bridge::Exchange(std::uint8_t* block, std::string_view blockName, double now) {
  ++exchanges;
  if (blockName != lastBlockName) {
    lastBlockName = blockName;
    Note(now, "client block " + lastBlockName);
  }
  if (Active(CommandKind::Answer0, now)) {
    ++FaultOf(CommandKind::Answer0).hits;
    return 0;
  }

  aircraft.versionsReady = !Active(CommandKind::NotReady, now);
  if (!aircraft.versionsReady) ++FaultOf(CommandKind::NotReady).hits;
  const ServeOutcome outcome = ServeArea(block, aircraft);
  if (outcome.error != ServeError::None) {
    Note(now, Format("bad request: %s, record %u at byte %u", ServeErrorText(outcome.error),
                     outcome.records + 1, outcome.badAt));
    return 0;
  }
  if (aircraft.clientVersionWrites != 0 && aircraft.clientVersion != tracedClientVersion) {
    tracedClientVersion = aircraft.clientVersion;
    Note(now, Format("client version %u", aircraft.clientVersion));
  }

  if (Active(CommandKind::UnknownId, now)) {
    if (PutUnknownId(block)) ++FaultOf(CommandKind::UnknownId).hits;
  } else if (Active(CommandKind::Garbage, now)) {
    ++FaultOf(CommandKind::Garbage).hits;
    const auto kind = static_cast<Garble>(nextGarble++ % GarbleKinds);
    return GarbleReply(block, kind, random.Next());
  }
  return 1;
}

std::string Bridge::StatusText() const {
  const Aircraft& a = aircraft;
  return Format(
      "status lat=%.8f lon=%.8f heading=%.3f dist=%.3f groundspeed=%d onground=%u brakes=%u,%u "
      "parking=%u throttles=%d,%d,%d,%d engines=%d creep=%g writes=%llu exchanges=%llu",
      Scale::LatitudeDegrees(a.latitude), Scale::LongitudeDegrees(a.longitude),
      Scale::HeadingDegrees(a.heading), a.DistanceFromSpot(), a.GroundSpeedRaw(), a.onGround,
      a.brakes[0], a.brakes[1], a.parkingBrake, a.throttles[0], a.throttles[1], a.throttles[2],
      a.throttles[3], a.engines, a.creep, static_cast<unsigned long long>(a.PositionWrites()),
      static_cast<unsigned long long>(exchanges));
}
