#include "hold/poll.h"

#include "hold/decision.h"
#include "hold/status.h"
#include "hold/tick_reads.h"
#include "link/link.h"
#include "link/offsets.h"

HoldVariables HoldState = {};

namespace {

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
  bool allQueued = true;
  ForEachTickRead(r, [&allQueued](const auto& what, auto& destination, int engine) {
    if (!TickReadWanted(engine, HoldState.EngineCount)) return;
    LinkResult ignored;
    allQueued = LinkRead(what, destination, ignored) && allQueued;
  });

  const ExchangeOutcome read = LinkProcess(result);
  if (!read.Answered()) {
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
  // it would have if this tick had never happened. A read that could not be queued is missing
  // from the reading all the same.
  if (!read.Whole() || !allQueued) return;

  HoldState.EngineCount = r.engineCount;
  const HoldDecision decision = DecideHold(HoldState.Decision, r);
  const HoldDecisionState& s = HoldState.Decision = decision.next;
  if (decision.action == HoldAction::Write) {
    QueueWrite(Offsets::Latitude, s.HeldLatitude);
    QueueWrite(Offsets::Longitude, s.HeldLongitude);
    QueueWrite(Offsets::Heading, s.HeldHeading);
    // Ignored: a failure shows up on the next tick's read exchange, which closes the link.
    static_cast<void>(LinkProcess(result));
  }
}
