/*
 * Turns the program's arguments into one Options value and holds the help text that describes
 * them. The loop reads an option and its value as a pair, hands numbers and scripts to
 * ParseInteger, ParseReal or ParseScript, and stops at the first argument that is refused. Results
 * gather in a local Options that starts from the struct's defaults. The simulator word is settled
 * after the loop, because two options feed it.
 */
#include "tools/simbridge/options.h"

#include <string_view>

// The ranges and defaults in this text are typed out by hand, apart from the checks in
// ParseOptions and the initialisers of the option structs, so a change to either has to be made
// here too.
const char* const SimbridgeUsage =
    "usage: simbridge [options]\n"
    "\n"
    "Stand-in simulator bridge: owns the server window, answers the link's exchanges from a\n"
    "simulated aircraft that stands parked and creeps along its heading, and injects faults.\n"
    "\n"
    "options:\n"
    "  --class UIPCMAIN|FS98MAIN  window class to serve under (default UIPCMAIN)\n"
    "  --sim <n>                  simulator number 0..65535; word 0xFADE0000|n (default 6)\n"
    "  --sim-word <word>          the whole simulator word, e.g. 0x12340006\n"
    "  --version <word>           bridge version word (default 0x19980005)\n"
    "  --lat <deg> --lon <deg>    parking spot (default 47.25, 8.5)\n"
    "  --heading <deg>            heading (default 30)\n"
    "  --creep <m/s>              creep rate along the heading (default 0.05)\n"
    "  --engines <n>              number of engines (default 2)\n"
    "  --step-ms <ms>             motion integration step, 1..1000 (default 50)\n"
    "  --rate <x>                 simulation rate, 0.25..128: the aircraft moves x times as far\n"
    "                             per second, its ground speed unchanged (default 1)\n"
    "  --seed <n>                 seed for the garbage fault (default 1)\n"
    "  --script \"<step>;...\"      timed steps: commands, 'at <s>', 'wait <s>'\n"
    "  --help                     this text\n"
    "\n"
    "commands (script steps, or lines on standard input):\n"
    "  brakes on|off|<0..65535>   parking on|off            throttle [<1..4>] <-4096..16384>\n"
    "  engines <n>                liftoff | land            creep <m/s>\n"
    "  speed <m/s>|auto           status                    quit\n"
    "faults, each for <s> seconds (0 ends it early):\n"
    "  answer0 <s>     answer 0 without serving\n"
    "  hang <s>        hold each exchange that comes until its sender gives up, answer 0\n"
    "  late <s>        hold each exchange's attempts as hang does, serve its ninth (the last)\n"
    "  vanish <s>      destroy the server window; create it again after\n"
    "  unknownid <s>   serve, then put an unknown id into the second record\n"
    "  garbage <s>     serve, then spoil each reply in one of five hostile ways in turn\n"
    "  notready <s>    serve 0 as bridge version and simulator word\n"
    "once:\n"
    "  cut <read> <record>  serve position read <read> (1 = the first), then put the unknown\n"
    "                       id at its record <record> (0 = the first)\n"
    "\n"
    "output: 't=<s> dist=<m> writes=<n>' once a second (metres from the parking spot, position\n"
    "write records so far), 't=<s> <event>' for every command, fault, client and held attempt\n"
    "seen, and for 'status' the whole state with the counts of position reads, evaluated reads\n"
    "and write-backs, the held position (raw) and the drift from it.\n"
    "A bad option or command ends the program with exit code 2.\n";

bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error) {
  Options o;
  // Starts from the default word's low 16 bits, so the rebuild after the loop keeps the default
  // number when --sim is absent.
  std::uint32_t simNumber = o.aircraft.simWord & 0xFFFF;
  bool wholeSimWord = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help takes no value, so it is handled before the test for a following argument. Parsing
    // carries on, so a bad option after it still fails.
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (i + 1 >= argc) {
      error = std::string(arg) + (arg.starts_with("--") ? ": missing value" : ": unknown argument");
      return false;
    }
    // The next argument is taken whatever it looks like, which is what lets '--creep -0.5' pass a
    // negative number.
    const std::string_view value = argv[++i];
    // A refused number leaves n at 0. The branches may still store it, since the check of ok
    // returns before o reaches the caller.
    long long n = 0;
    bool ok = true;
    if (arg == "--class") {
      ok = value == "UIPCMAIN" || value == "FS98MAIN";
      o.windowClass = value;
    } else if (arg == "--sim") {
      ok = ParseInteger(value, 0, 0xFFFF, n);
      simNumber = static_cast<std::uint32_t>(n);
    } else if (arg == "--sim-word") {
      ok = ParseInteger(value, 0, 0xFFFFFFFF, n);
      o.aircraft.simWord = static_cast<std::uint32_t>(n);
      wholeSimWord = true;
    } else if (arg == "--version") {
      ok = ParseInteger(value, 0, 0xFFFFFFFF, n);
      o.aircraft.bridgeVersion = static_cast<std::uint32_t>(n);
    } else if (arg == "--lat") {
      ok = ParseReal(value, -90, 90, o.aircraft.latitudeDeg);
    } else if (arg == "--lon") {
      ok = ParseReal(value, -180, 180, o.aircraft.longitudeDeg);
    } else if (arg == "--heading") {
      ok = ParseReal(value, -360, 360, o.aircraft.headingDeg);
    } else if (arg == "--creep") {
      ok = ParseReal(value, -1000, 1000, o.aircraft.creep);
    } else if (arg == "--engines") {
      // The range is that of int16_t, so the cast keeps the value; zero and negative counts are
      // let through.
      ok = ParseInteger(value, -32768, 32767, n);
      o.aircraft.engines = static_cast<std::int16_t>(n);
    } else if (arg == "--step-ms") {
      ok = ParseReal(value, 1, 1000, o.stepMs);
    } else if (arg == "--rate") {
      ok = ParseReal(value, 0.25, 128, o.rate);
    } else if (arg == "--seed") {
      ok = ParseInteger(value, 0, 0xFFFFFFFF, n);
      o.seed = static_cast<std::uint32_t>(n);
    } else if (arg == "--script") {
      std::string scriptError;
      // ParseScript words its own error, such as 'wait: expects seconds, 0..86400', so this branch
      // returns directly instead of using the general message below.
      if (!ParseScript(value, o.script, scriptError)) {
        error = "--script: " + scriptError;
        return false;
      }
    } else {
      error = std::string(arg) + ": unknown option";
      return false;
    }
    if (!ok) {
      error = std::string(arg) + ": bad value '" + std::string(value) + "'";
      return false;
    }
  }
  // With --sim 7 this gives 0xFADE0007. A word from --sim-word wins over --sim in whichever order
  // they came.
  if (!wholeSimWord) o.aircraft.simWord = 0xFADE0000u | simNumber;
  // Reached only on success, so a failed parse leaves the caller's options as they were.
  out = std::move(o);
  return true;
}
