#include "hold/poll.h"

#include "hold/decision.h"
#include "hold/status.h"
#include "link/link.h"
#include "link/offsets.h"

HoldVariables HoldState = {};

namespace {

// Queues one read of a tick and counts it, queued or not: a read that could not be queued is a
// read the reading lacks.
template <class T>
void QueueRead(std::uint32_t& wanted, const SimOffset<T>& what, T& destination) {
  LinkResult ignored;
  LinkRead(what, destination, ignored);
  ++wanted;
}

template <class T>
void QueueWrite(const SimOffset<T>& what, const T& source) {
  LinkResult ignored;
  LinkWrite(what, source, ignored);
}

}  // namespace

void PollSimulator() {
  LinkResult result;
  if (!HoldState.Connected) {
    HoldState.Connected = LinkOpen(SimNumbers::Any, result);
    if (HoldState.Connected) ShowStatus(Texts::StatusConnected, 1);
    return;  // nothing is read on the tick that opens the link
  }

  // Zeroed, so that throttles not read this tick count as idle.
  Reading r{};
  std::uint32_t wanted = 0;
  QueueRead(wanted, Offsets::OnGround, r.onGround);
  QueueRead(wanted, Offsets::Brake1, r.brake1);
  QueueRead(wanted, Offsets::Brake2, r.brake2);
  QueueRead(wanted, Offsets::ParkingBrake, r.parkingBrake);
  QueueRead(wanted, Offsets::GroundSpeed, r.groundSpeed);
  QueueRead(wanted, Offsets::Latitude, r.latitude);
  QueueRead(wanted, Offsets::Longitude, r.longitude);
  QueueRead(wanted, Offsets::Heading, r.heading);
  QueueRead(wanted, Offsets::EngineCount, r.engineCount);
  QueueRead(wanted, Offsets::Throttle1, r.throttle[0]);
  // Throttles 2 to 4 are read for the engine count of the last whole reading.
  for (int k = 1; k < 4; ++k) {
    if (HoldState.EngineCount > k) QueueRead(wanted, Offsets::Throttles[k], r.throttle[k]);
  }

  if (!LinkProcess(result)) {
    LinkClose();
    ShowStatus(Texts::StatusDisconnected, -1);
    HoldState.Connected = false;
    return;
  }

  // A reply that stopped early (an unknown or zero id before the last record) still counts as an
  // answered exchange for the link, but what it left undelivered is zeros, not the aircraft: a
  // position of 0/0, a heading of north, idle throttles. So such a tick decides nothing and
  // changes nothing, the engine count included: the count is read into the reading, not into the
  // hold state, and only a whole reading stores it, so the next tick queues the same throttles as
  // it would have if this tick had never happened.
  if (LinkDelivered() != wanted) return;

  const HoldDecision decision = DecideHold(HoldState, r);
  HoldState = decision.next;
  if (decision.action == HoldAction::Write) {
    QueueWrite(Offsets::Latitude, HoldState.HeldLatitude);
    QueueWrite(Offsets::Longitude, HoldState.HeldLongitude);
    QueueWrite(Offsets::Heading, HoldState.HeldHeading);
    LinkProcess(result);  // a failure shows up on the next tick's read exchange
  }
}
