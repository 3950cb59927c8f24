// What a screen-reader user hears over a session: every text the window layer was given and every
// announcement, counted over long stretches of ticks through the whole program. Each status is
// reported once, when the link changes. The fault guarded against: a window that showed its
// status again on every tick of an unchanged link would have it read out five times a second.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "link/offsets.h"
#include "shell/headless.h"
#include "tests/support/fake_server.h"
#include "tests/support/program.h"

namespace Headless {
// How GoogleTest shows a report when a comparison fails.
void PrintTo(const Report& report, std::ostream* out) {
  static const char* const kKinds[] = {"text", "announced", "title"};
  *out << kKinds[report.kind] << " \"" << report.text << "\"";
}
}  // namespace Headless

namespace {

using Report = Headless::Report;

// The reports of one status change: the line's new text, then its announcement, then the title.
std::vector<Report> StatusChange(const char* text, const char* title) {
  return {{Report::LabelText, text}, {Report::Announcement, text}, {Report::Title, title}};
}

TEST(StatusReportTest, EachStatusIsReportedOnceOverSteadyTicks) {
  struct Phase {
    const char* name;
    std::function<void(FakeServer&, int tick)> beforeTick;  // what the server does on each tick
    std::vector<Report> reported;                           // over the whole phase
  };
  constexpr int kTicks = 50;  // ten seconds of the 200 ms timer
  const Phase phases[] = {
      {"connects, then nothing changes", [](FakeServer&, int) {},
       StatusChange("CONNECTED TO FS", "Parkanchor connected")},
      {"connected, the aircraft moving on every tick",
       [](FakeServer& fake, int tick) {
         fake.Set(Offsets::Latitude.offset, std::uint64_t{0x0040'0000'1000'0000} +
                                                std::uint64_t{0x100} * static_cast<unsigned>(tick));
       },
       {}},
      {"the bridge stops answering and stays away",
       [](FakeServer& fake, int) { fake.FailSends = -1; },
       StatusChange("disconnected from FS", "Parkanchor disconnect")},
      {"the bridge answers again", [](FakeServer& fake, int) { fake.FailSends = 0; },
       StatusChange("CONNECTED TO FS", "Parkanchor connected")},
  };

  FakeServer fake;
  Program program(fake);
  ASSERT_EQ(Headless::Reports(), (std::vector<Report>{{Report::Title, "Parkanchor"},
                                                      {Report::LabelText, "not connect to FS"}}))
      << "start-up shows the first status without announcing it";
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    const auto before = static_cast<std::ptrdiff_t>(Headless::Reports().size());
    for (int tick = 0; tick < kTicks; ++tick) {
      phase.beforeTick(fake, tick);
      program.Tick();
    }
    const std::vector<Report> reported(Headless::Reports().begin() + before,
                                       Headless::Reports().end());
    EXPECT_EQ(reported, phase.reported) << "over " << kTicks << " ticks";
  }
}

}  // namespace
