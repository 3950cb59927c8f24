// The bridge's commands, scripts and command line.
#include "tools/simbridge/script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/simbridge/options.h"

namespace {

// One command text with the parse result it must give. `value` holds the number the text stands
// for, also where the text is a word: `brakes on` gives 16383 and `parking on` 32767. Commands
// without a number, such as `land`, expect 0.
struct GoodCommand {
  const char* text;
  CommandKind kind;
  double value;
  // 0 when the text names no engine, as in `throttle 16384`; `throttle 3 4095` gives 3. For `cut
  // 11 5` it stays 0 too: the 5 is not an engine.
  int engine;
};

// Besides the plain forms, the rows cover spaces around and between words, a trailing carriage
// return, a hex number (0x8000 is 32768), an exponent (1e1 is 10) and both ends of the throttle
// range, -4096 and 16384.
const GoodCommand kGood[] = {
    {"brakes on", CommandKind::Brakes, 16383, 0},
    {"brakes off", CommandKind::Brakes, 0, 0},
    {"  brakes   0x8000 ", CommandKind::Brakes, 32768, 0},
    {"brakes 65535", CommandKind::Brakes, 65535, 0},
    {"parking on", CommandKind::Parking, 32767, 0},
    {"parking off\r", CommandKind::Parking, 0, 0},
    {"throttle -4096", CommandKind::Throttle, -4096, 0},
    {"throttle 16384", CommandKind::Throttle, 16384, 0},
    {"throttle 3 4095", CommandKind::Throttle, 4095, 3},
    {"engines -1", CommandKind::Engines, -1, 0},
    {"engines 4", CommandKind::Engines, 4, 0},
    {"liftoff", CommandKind::Liftoff, 0, 0},
    {"land", CommandKind::Land, 0, 0},
    {"creep 0.05", CommandKind::Creep, 0.05, 0},
    {"creep -0.5", CommandKind::Creep, -0.5, 0},
    {"speed 0.25", CommandKind::Speed, 0.25, 0},
    {"speed auto", CommandKind::SpeedAuto, 0, 0},
    {"answer0 3", CommandKind::Answer0, 3, 0},
    {"hang 2.5", CommandKind::Hang, 2.5, 0},
    {"late 4", CommandKind::Late, 4, 0},
    {"vanish 0", CommandKind::Vanish, 0, 0},
    {"unknownid 1", CommandKind::UnknownId, 1, 0},
    {"garbage 10", CommandKind::Garbage, 10, 0},
    {"notready 1e1", CommandKind::NotReady, 10, 0},
    {"cut 11 5", CommandKind::Cut, 11, 0},
    {"status", CommandKind::Status, 0, 0},
    {"quit", CommandKind::Quit, 0, 0},
};

TEST(ParseCommand, TakesEveryCommandAndWritesItBackTheSame) {
  for (const GoodCommand& g : kGood) {
    SCOPED_TRACE(g.text);
    Command c;
    std::string error;
    // ASSERT, since the fields compared below mean nothing after a refused parse.
    ASSERT_TRUE(ParseCommand(g.text, c, error)) << error;
    EXPECT_EQ(c.kind, g.kind);
    EXPECT_DOUBLE_EQ(c.value, g.value);
    EXPECT_EQ(c.engine, g.engine);
    // The trace prints commands in this form; it must read back as the same command.
    Command again;
    // `again` starts fresh, so a match can only come from the text. A number printed with too few
    // digits would fail the value comparison below.
    ASSERT_TRUE(ParseCommand(CommandText(c), again, error)) << CommandText(c) << ": " << error;
    EXPECT_EQ(again.kind, c.kind);
    EXPECT_DOUBLE_EQ(again.value, c.value);
    EXPECT_EQ(again.engine, c.engine);
  }
}

TEST(ParseCommand, RefusesBadCommandsNamingThem) {
  // Several rows sit one step outside a limit whose last good value is in kGood: 65536 for brakes,
  // 16385 and -4097 for throttle. Engine 0 is refused, so it stays free to mean that no engine was
  // named. Number forms differ by command: brakes takes hex, while `notready 0x10` is refused
  // although `notready 1e1` is good.
  const char* const bad[] = {
      "",
      "fly",
      "brakes",
      "brakes maybe",
      "brakes 65536",
      "brakes -1",
      "brakes on off",
      "parking 1",
      "throttle",
      "throttle 16385",
      "throttle -4097",
      "throttle 5 0",
      "throttle 0 0",
      "throttle 1 2 3",
      "throttle 1.5",
      "engines 32768",
      "engines x",
      "liftoff now",
      "creep",
      "creep fast",
      "creep 1001",
      "creep nan",
      "creep inf",
      "creep +1",
      "speed",
      "speed automatic",
      "answer0",
      "hang -1",
      "vanish 86401",
      "garbage 1 2",
      "quit now",
      "status 1",
      "notready 0x10",
      "cut",
      "cut 11",
      "cut 0 5",
      "cut 11 -1",
      "cut 11 x",
      "cut 11 5 1",
  };
  for (const char* text : bad) {
    Command c;
    std::string error;
    EXPECT_FALSE(ParseCommand(text, c, error)) << "'" << text << "'";
    // Every refusal must also explain itself; false with an empty error is not enough.
    EXPECT_FALSE(error.empty()) << "'" << text << "'";
  }
  // The message must name the command for a bad argument, and the unknown word for an unknown
  // command. Sharing `error` is harmless: a message left from the first call would not contain
  // "fly".
  Command c;
  std::string error;
  ParseCommand("brakes maybe", c, error);
  EXPECT_NE(error.find("brakes"), std::string::npos) << error;
  ParseCommand("fly away", c, error);
  EXPECT_NE(error.find("fly"), std::string::npos) << error;
}

TEST(ParseScript, GivesEachStepItsDueTime) {
  std::vector<ScriptStep> steps;
  std::string error;
  // The clock starts at 0. `at 2` sets it to 2, `wait 1.5` adds to that and gives 3.5, and `at 1`
  // leaves it there.
  ASSERT_TRUE(ParseScript("brakes off; at 2;parking off ; wait 1.5; throttle 3 100; at 1; quit;;",
                          steps, error))
      << error;
  // `at` and `wait` only move the clock and the empty pieces between semicolons are skipped, so
  // four of the pieces become steps.
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].command.kind, CommandKind::Brakes);
  EXPECT_DOUBLE_EQ(steps[0].due, 0);
  EXPECT_EQ(steps[1].command.kind, CommandKind::Parking);
  EXPECT_DOUBLE_EQ(steps[1].due, 2);
  EXPECT_EQ(steps[2].command.kind, CommandKind::Throttle);
  EXPECT_DOUBLE_EQ(steps[2].due, 3.5);
  // An `at` in the past does not move time back.
  EXPECT_EQ(steps[3].command.kind, CommandKind::Quit);
  EXPECT_DOUBLE_EQ(steps[3].due, 3.5);
}

TEST(ParseScript, RefusesABadStepAndKeepsNothing) {
  for (const char* text :
       {"at", "at x", "wait -1", "at 1 2", "brakes off; fly", "wait 1; quit now"}) {
    // One step is there beforehand, so the size check below catches both a cleared vector and an
    // added step. In `brakes off; fly` the first step is good, yet it must not be kept.
    std::vector<ScriptStep> steps(1);
    std::string error;
    EXPECT_FALSE(ParseScript(text, steps, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(steps.size(), 1u) << text;
  }
}

// Puts a program name in front, as argv[0] has it. `args` is a copy, so the caller's list stays as
// it was and can still be named in a failure message.
bool Parse(std::vector<const char*> args, Options& out, std::string& error) {
  args.insert(args.begin(), "simbridge");
  return ParseOptions(static_cast<int>(args.size()), args.data(), out, error);
}

TEST(ParseOptions, DefaultsAndValues) {
  Options o;
  std::string error;
  ASSERT_TRUE(Parse({}, o, error)) << error;
  EXPECT_EQ(o.windowClass, "UIPCMAIN");
  // `--sim` sets the low 16 bits under a fixed upper half: 6 by default, and `--sim 5` below gives
  // 0xFADE0005.
  EXPECT_EQ(o.aircraft.simWord, 0xFADE0006u);
  EXPECT_EQ(o.aircraft.bridgeVersion, 0x19980005u);
  EXPECT_FALSE(o.help);

  ASSERT_TRUE(Parse(
      {"--class",   "FS98MAIN", "--sim",     "5",   "--version", "0x19980006", "--lat",     "-33.9",
       "--lon",     "151.2",    "--heading", "270", "--creep",   "0",          "--engines", "4",
       "--step-ms", "20",       "--seed",    "99",  "--script",  "at 1; quit", "--rate",    "4"},
      o, error))
      << error;
  EXPECT_EQ(o.windowClass, "FS98MAIN");
  EXPECT_EQ(o.aircraft.simWord, 0xFADE0005u);
  EXPECT_EQ(o.aircraft.bridgeVersion, 0x19980006u);
  EXPECT_DOUBLE_EQ(o.aircraft.latitudeDeg, -33.9);
  EXPECT_DOUBLE_EQ(o.aircraft.longitudeDeg, 151.2);
  EXPECT_DOUBLE_EQ(o.aircraft.headingDeg, 270);
  EXPECT_DOUBLE_EQ(o.aircraft.creep, 0);
  EXPECT_EQ(o.aircraft.engines, 4);
  EXPECT_DOUBLE_EQ(o.stepMs, 20);
  EXPECT_DOUBLE_EQ(o.rate, 4);
  EXPECT_EQ(o.seed, 99u);
  // `at 1; quit` reaches the script parser as one argument and leaves a single step, due at 1.
  ASSERT_EQ(o.script.size(), 1u);
  EXPECT_DOUBLE_EQ(o.script[0].due, 1);

  // A whole simulator word wins over a number, wherever it stands.
  ASSERT_TRUE(Parse({"--sim-word", "0x12340006", "--sim", "2"}, o, error)) << error;
  // `--sim` comes last here and still does not replace the word given before it.
  EXPECT_EQ(o.aircraft.simWord, 0x12340006u);
  // Asking for help counts as a successful parse, so a caller has to look at `help` as well as the
  // result.
  ASSERT_TRUE(Parse({"--help"}, o, error));
  EXPECT_TRUE(o.help);
}

TEST(ParseOptions, RefusesBadArguments) {
  // Covers unknown and stray arguments, a missing value, an empty value and numbers just outside a
  // range: 65536 needs more than 16 bits, 0x100000000 more than 32, and a latitude of 91 lies past
  // the pole. A bad script fails the whole command line.
  const std::vector<std::vector<const char*>> bad = {
      {"--bogus", "1"},
      {"stray"},
      {"--sim"},
      {"--class", "OTHER"},
      {"--sim", "65536"},
      {"--sim", "-1"},
      {"--version", "0x100000000"},
      {"--lat", "91"},
      {"--lon", "x"},
      {"--step-ms", "0"},
      {"--rate", "0"},
      {"--rate", "129"},
      {"--engines", "40000"},
      {"--script", "fly"},
      {"--creep", ""},
  };
  for (const auto& args : bad) {
    Options o;
    std::string error;
    EXPECT_FALSE(Parse(args, o, error)) << args[0];
    // The message must name the option and not just its value; for `--creep` with an empty value
    // the option is all there is to name.
    EXPECT_NE(error.find(args[0]), std::string::npos) << error;
  }
}

}  // namespace
