// The stand-in bridge's commands, given on standard input one per line or as a timed script:
//
//   brakes on|off|<0..65535>    both wheel brakes (on = 16383)
//   parking on|off              parking brake (on = 32767)
//   throttle [<1..4>] <value>   throttle lever, -4096..16384 (idle 0); all engines without a number
//   engines <n>                 number of engines, -32768..32767
//   liftoff | land              on-ground flag 0 or 1
//   creep <m/s>                 rate at which the aircraft moves along its heading
//   speed <m/s> | speed auto    ground speed to report instead of the creep rate (auto: creep)
//   answer0 <s>                 answer every exchange with 0, unserved, for s seconds
//   hang <s>                    for s seconds, hold every exchange that comes in the handler
//                               until its sender has given up (its next attempt waits, 2 s
//                               passed), then answer it 0 unserved: every attempt times out and
//                               each one is traced with its number
//   late <s>                    for s seconds, hold every attempt of an exchange as hang does,
//                               but serve its ninth, the last a client of the protocol makes:
//                               each exchange gets through, on its last attempt
//   vanish <s>                  destroy the server window, and create it again after s seconds
//   unknownid <s>               serve, then put an unknown id into the second record
//   garbage <s>                 serve, then spoil every reply in turn in one of five hostile ways
//   notready <s>                serve 0 as bridge and simulator word
//   cut <read> <record>         serve position read number <read> (counted as status counts
//                               reads, 1 = the first), then put the unknown id at its record
//                               <record> (0 = the first): a reply cut short there, once
//   status                      print the whole state once, counters as of now (writes,
//                               exchanges, position reads, evaluated reads and write-backs, the
//                               held position, the drift from it): what tests judge by
//   quit                        end the bridge (exit 0)
//
// A fault given 0 seconds ends at once. A script is a list of steps separated by ';'; besides the
// commands it has `at <s>` (wait until s seconds after start) and `wait <s>` (wait s seconds more).
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class CommandKind {
  Brakes,
  Parking,
  Throttle,
  Engines,
  Liftoff,
  Land,
  Creep,
  Speed,
  SpeedAuto,
  Answer0,
  Hang,
  Late,
  Vanish,
  UnknownId,
  Garbage,
  NotReady,
  Cut,
  Status,
  Quit,
};

struct Command {
  CommandKind kind = CommandKind::Status;
  double value = 0;  // the command's number: raw control value, m/s or seconds
  int engine = 0;    // throttle: 1..4, 0 for all
  int record = 0;    // cut: the record that gets the unknown id
};

struct ScriptStep {
  double due = 0;  // seconds after start
  Command command;
};

// Parse one command. On failure `error` says what is wrong and false is returned.
bool ParseCommand(std::string_view text, Command& out, std::string& error);

// Parse a script into steps with absolute due times, in order. `at` never moves time backwards:
// an `at` earlier than the step before it is due together with that step.
bool ParseScript(std::string_view text, std::vector<ScriptStep>& out, std::string& error);

// The command as it is written, with its value in canonical form ("brakes 16383").
std::string CommandText(const Command& command);

// The faults, each lasting some seconds; the bridge keeps one slot for each, in this order.
inline constexpr CommandKind FaultKinds[] = {
    CommandKind::Answer0,   CommandKind::Hang,    CommandKind::Late,    CommandKind::Vanish,
    CommandKind::UnknownId, CommandKind::Garbage, CommandKind::NotReady};
bool IsFault(CommandKind kind);
// The command's first word ("answer0"); "speed" for both forms of speed.
const char* CommandName(CommandKind kind);

// Numbers as the commands and options take them: decimal, or 0x-prefixed hexadecimal for integers.
bool ParseInteger(std::string_view text, long long min, long long max, long long& out);
bool ParseReal(std::string_view text, double min, double max, double& out);
