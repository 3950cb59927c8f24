// A read reply cut short: the server answers, but an unknown (or zero) id stands at one record of
// the tick's batch, so the reads from there on are never delivered and keep the zeros they were
// queued with. The link takes such a reply as answered; the poll cycle must not take it as a
// reading. For every record of a full batch and in the situations where a partial reading does
// harm, the cut tick decides and writes nothing, and the next tick does exactly what it would have
// done had the cut tick never happened: the same reads, the same hold state, the same write-back.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "link/area_format.h"
#include "tests/hold/hold_harness.h"
#include "tests/link/link_fixture.h"

namespace {

using Area::IdWrite;

// The whole program against the fake server, as a value: two of these run one after the other in
// a test, the run with the cut and the run without the cut tick.
class Story {
 public:
  Story() {
    fake.Tamper = [this](std::uint8_t* block) {
      batches.push_back(ParseBatch(block));
      if (cutRecord >= 0) {
        Area::Store32(block + RecordPos(block, cutRecord), cutId);
        cutRecord = -1;  // the tick's first exchange only: its reads
      }
    };
    Store(fake, aircraft);
    SetPosition(fake, StartLatitude, StartLongitude);
  }

  void Apply() { Store(fake, aircraft); }
  void Tick() {
    batches.clear();
    program.Tick();
  }
  void CreepTick() {
    creep(fake);
    Tick();
  }
  // The next tick's read reply carries `id` at record `record`.
  void CutNextReply(int record, std::uint32_t id) {
    cutRecord = record;
    cutId = id;
  }

  std::vector<Record> Writes() const {
    std::vector<Record> writes;
    for (const Batch& b : batches)
      for (const Record& r : b)
        if (r.id == IdWrite) writes.push_back(r);
    return writes;
  }
  std::vector<std::uint32_t> ReadOffsets() const {
    std::vector<std::uint32_t> reads;
    if (!batches.empty())
      for (const Record& r : batches[0]) reads.push_back(r.offset);
    return reads;
  }

  FakeServer fake;
  Aircraft aircraft;
  Creeper creep;
  std::vector<Batch> batches;  // what the server served during the last tick

 private:
  int cutRecord = -1;
  std::uint32_t cutId = 0;
  Program program{fake};
};

// Everything a tick leaves behind that the next one or the simulator sees.
struct Outcome {
  HoldVariables state;
  std::vector<std::uint32_t> reads;
  std::vector<Record> writes;
  std::uint64_t latitude, longitude;
  std::uint32_t heading;
};

Outcome Seen(const Story& s) {
  return {HoldState,        s.ReadOffsets(),   s.Writes(),
          Latitude(s.fake), Longitude(s.fake), Heading(s.fake)};
}

void ExpectSameState(const HoldVariables& got, const HoldVariables& want) {
  EXPECT_EQ(got.Connected, want.Connected);
  EXPECT_EQ(Bytes8(got.Decision.PrevLatitude), Bytes8(want.Decision.PrevLatitude));
  EXPECT_EQ(Bytes8(got.Decision.PrevLongitude), Bytes8(want.Decision.PrevLongitude));
  EXPECT_EQ(got.EngineCount, want.EngineCount);
  EXPECT_EQ(got.Decision.Holding, want.Decision.Holding);
  EXPECT_EQ(Bytes8(got.Decision.HeldLatitude), Bytes8(want.Decision.HeldLatitude));
  EXPECT_EQ(Bytes8(got.Decision.HeldLongitude), Bytes8(want.Decision.HeldLongitude));
  EXPECT_EQ(Bytes4(got.Decision.HeldHeading), Bytes4(want.Decision.HeldHeading));
  EXPECT_EQ(got.Decision.ArmTime, want.Decision.ArmTime);
}

void ExpectSameOutcome(const Outcome& got, const Outcome& want) {
  ExpectSameState(got.state, want.state);
  EXPECT_EQ(got.reads, want.reads);
  ASSERT_EQ(got.writes.size(), want.writes.size());
  for (std::size_t i = 0; i < got.writes.size(); ++i) {
    EXPECT_EQ(got.writes[i].offset, want.writes[i].offset);
    EXPECT_EQ(got.writes[i].data, want.writes[i].data);
  }
  EXPECT_EQ(got.latitude, want.latitude);
  EXPECT_EQ(got.longitude, want.longitude);
  EXPECT_EQ(got.heading, want.heading);
}

// A situation: how the story gets to the tick in question, what the simulator reports on that
// tick (and keeps reporting), and what the next whole tick must do.
struct Situation {
  const char* name;
  void (*before)(Story&);  // connect and run up to the tick in question
  void (*change)(Aircraft&);
  // What the next whole tick does, checked on the run without the cut tick, so that a situation in
  // which a partial reading would happen to be harmless cannot pass for a sound one.
  void (*nextDoes)(const Story&);
};

void Connect(Story& s) {
  s.Tick();
  s.CreepTick();  // the first reading: the engine count becomes 4, so from now on 13 reads
}
void ArmTenTicks(Story& s) {
  Connect(s);
  for (int i = 1; i < 10; ++i) s.CreepTick();
  ASSERT_EQ(HoldState.Decision.ArmTime, 2000);
}
void Hold(Story& s) {
  ArmTenTicks(s);
  s.CreepTick();
  s.CreepTick();
  ASSERT_TRUE(HoldState.Decision.Holding);
}
void WritesBack(const Story& s) {
  EXPECT_TRUE(HoldState.Decision.Holding);
  EXPECT_EQ(s.Writes().size(), 3u);
}
void ArmSomeTicks(Story& s) {
  Connect(s);
  s.CreepTick();
  s.CreepTick();
  ASSERT_EQ(HoldState.Decision.ArmTime, 600);
}

const Situation kSituations[] = {
    // Ten qualifying ticks done: this one would fire and write back what it read.
    {"Firing", ArmTenTicks, [](Aircraft&) {}, WritesBack},
    // Holding: this one would write the held position back.
    {"Holding", Hold, [](Aircraft&) {}, WritesBack},
    // Holding, and the last lever of the batch is pushed: the hold must end.
    {"HoldingReleases", Hold, [](Aircraft& a) { a.throttle[3] = 0x7000; },
     [](const Story& s) {
       EXPECT_FALSE(HoldState.Decision.Holding);
       EXPECT_TRUE(s.Writes().empty());
     }},
    // Arming, and the aircraft is swapped for a single with its other levers forward: the count
    // guards the next tick's reads, so a cut tick must not leave it behind.
    {"EngineCountChanges", ArmSomeTicks,
     [](Aircraft& a) {
       a.engineCount = 1;
       a.throttle[1] = a.throttle[2] = a.throttle[3] = 0x7000;
     },
     [](const Story& s) {
       EXPECT_EQ(s.ReadOffsets().size(), 13u) << "read for the count of four";
       EXPECT_EQ(HoldState.EngineCount, 1);
       EXPECT_EQ(HoldState.Decision.ArmTime, 800) << "only engine 1 counts, and it is idle";
     }},
};

struct CutCase {
  std::string name;
  const Situation* situation;
  int record;  // 0..12: where the reply is cut
  std::uint32_t id;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

std::vector<CutCase> AllCuts() {
  std::vector<CutCase> cases;
  for (const Situation& s : kSituations)
    for (int record = 0; record < 13; ++record)
      for (const std::uint32_t id : {0x0BADF00Du, 0u})
        cases.push_back({std::string(s.name) + "CutAt" + std::to_string(record) +
                             (id == 0 ? "ByZero" : "ByUnknownId"),
                         &s, record, id});
  return cases;
}

class CutReply : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutReply, DecidesNothingAndTheNextTickIsAsIfItNeverHappened) {
  const CutCase& c = GetParam();
  const Situation& s = *c.situation;

  // Without the cut tick: the simulator changes, then the next tick reads it.
  Outcome reference;
  {
    Story story;
    ASSERT_NO_FATAL_FAILURE(s.before(story));
    s.change(story.aircraft);
    story.Apply();
    story.creep(story.fake);  // where the cut tick would have read it
    story.CreepTick();
    SCOPED_TRACE("the run without the cut tick");
    s.nextDoes(story);
    reference = Seen(story);
  }

  Story story;
  ASSERT_NO_FATAL_FAILURE(s.before(story));
  const HoldVariables before = HoldState;
  s.change(story.aircraft);
  story.Apply();
  story.CutNextReply(c.record, c.id);
  story.CreepTick();
  {
    SCOPED_TRACE("the cut tick");
    ASSERT_EQ(story.batches.size(), 1u) << "no write-back exchange";
    EXPECT_EQ(story.batches[0].size(), 13u) << "a full batch was queued";
    ExpectSameState(HoldState, before);
    EXPECT_NE(Form1->LinkView, nullptr) << "the link stays open";
    EXPECT_EQ(Form1->Label11.Caption(), "CONNECTED TO FS");
  }

  story.CreepTick();
  SCOPED_TRACE("the next tick");
  ExpectSameOutcome(Seen(story), reference);
}

INSTANTIATE_TEST_SUITE_P(EveryRecord, CutReply, ::testing::ValuesIn(AllCuts()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
