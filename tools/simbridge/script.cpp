/*
 * Turns command text into Command values and back, and a timed script into steps with absolute due
 * times. ParseScript cuts its text at semicolons, keeps the clock for 'at' and 'wait' itself and
 * passes every other part to ParseCommand, which splits it into words and checks the arguments for
 * that command. One table of names serves parsing and printing alike. The parsers build their
 * result locally and write the output argument only on success.
 */
#include "tools/simbridge/script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "tools/simbridge/aircraft.h"
#include "tools/simbridge/request_layout.h"

namespace {

// Limits a single 'at', 'wait' or fault length, not the script as a whole: two waits of 86400 give
// a due time of 172800.
constexpr double kMaxSeconds = 86400.0;
constexpr double kMaxSpeed = 1000.0;  // m/s, either way

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The words are views into the caller's text, so they must not outlive it.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  // Trimming here and after each word means the rest never begins with a blank, so each pass takes
  // at least one character and the loop ends. Runs of blanks give no empty words.
  s = Trim(s);
  while (!s.empty()) {
    std::size_t end = 0;
    while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
    words.push_back(s.substr(0, end));
    s = Trim(s.substr(end));
  }
  return words;
}

struct Name {
  std::string_view word;
  CommandKind kind;
};
// Searched by word and by kind. 'speed' is listed twice so that both of its kinds find their word;
// the searches by word look only for names that occur once. CommandName returns the word as a C
// string, so an entry has to be a whole literal, not part of a longer one.
constexpr Name kNames[] = {
    {"brakes", CommandKind::Brakes},     {"parking", CommandKind::Parking},
    {"throttle", CommandKind::Throttle}, {"engines", CommandKind::Engines},
    {"liftoff", CommandKind::Liftoff},   {"land", CommandKind::Land},
    {"creep", CommandKind::Creep},       {"speed", CommandKind::Speed},
    {"speed", CommandKind::SpeedAuto},   {"answer0", CommandKind::Answer0},
    {"hang", CommandKind::Hang},         {"late", CommandKind::Late},
    {"vanish", CommandKind::Vanish},     {"unknownid", CommandKind::UnknownId},
    {"garbage", CommandKind::Garbage},   {"notready", CommandKind::NotReady},
    {"cut", CommandKind::Cut},           {"status", CommandKind::Status},
    {"quit", CommandKind::Quit},
};

// False means the word was neither, with out untouched, so the caller can go on to try it as a
// number.
bool OnOff(std::string_view word, double on, double& out) {
  if (word == "on")
    out = on;
  else if (word == "off")
    out = 0;
  else
    return false;
  return true;
}

// %g gives up to six significant digits and drops trailing zeros, so 16383.0 prints as 16383 and
// 0.05 as 0.05.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

// The sign comes off first, then the prefix, so '-0x10' is read as magnitude 16 in base 16 and
// yields -16.
bool ParseInteger(std::string_view text, long long min, long long max, long long& out) {
  bool negative = false;
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  int base = 10;
  // A bare '0x' is too short for the prefix, stays decimal and fails below, because the conversion
  // stops at the x.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty() || digits.front() == '-' || digits.front() == '+') return false;
  unsigned long long magnitude = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // from_chars reports success when it stops early, so the end pointer is what refuses '12abc'; ec
  // catches an overflow of 64 bits.
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  // Keeps the cast and the negation below within long long.
  if (magnitude > 0x7FFFFFFFFFFFFFFFull) return false;
  const long long value =
      negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (value < min || value > max) return false;
  out = value;
  return true;
}

bool ParseReal(std::string_view text, double min, double max, double& out) {
  if (text.empty() || text.front() == '+') return false;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads 'inf' and 'nan'. NaN has to be stopped here, since both comparisons of
  // the range test are false for it.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
  if (value < min || value > max) return false;
  out = value;
  return true;
}

// ParseCommand and CommandText treat all faults alike through this test, so a new one needs
// entries in FaultKinds and kNames but no branch of its own there.
bool IsFault(CommandKind kind) {
  return std::find(std::begin(FaultKinds), std::end(FaultKinds), kind) != std::end(FaultKinds);
}

const char* CommandName(CommandKind kind) {
  for (const Name& n : kNames)
    if (n.kind == kind) return n.word.data();  // the literals are NUL-terminated
  return "?";
}

// The first word picks the branch, and each branch checks the argument count before it touches
// w[1] or w[2].
bool ParseCommand(std::string_view text, Command& out, std::string& error) {
  const std::vector<std::string_view> w = Words(text);
  if (w.empty()) {
    error = "empty command";
    return false;
  }
  const std::string_view name = w[0];
  const std::size_t args = w.size() - 1;
  const auto fail = [&](const char* what) {
    error = std::string(name) + ": " + what;
    return false;
  };
  Command c;
  long long n = 0;

  if (name == "brakes") {
    c.kind = CommandKind::Brakes;
    if (args != 1) return fail("expects on, off or a value 0..65535");
    if (!OnOff(w[1], Scale::BrakeFull, c.value)) {
      if (!ParseInteger(w[1], 0, 65535, n)) return fail("expects on, off or a value 0..65535");
      c.value = static_cast<double>(n);
    }
  } else if (name == "parking") {
    c.kind = CommandKind::Parking;
    if (args != 1 || !OnOff(w[1], Scale::ParkingSet, c.value)) return fail("expects on or off");
  } else if (name == "throttle") {
    c.kind = CommandKind::Throttle;
    // 'throttle 2 8000' sets engine 2; 'throttle 8000' leaves engine at 0, meaning all. The value
    // is the last word in both forms, hence w[args] below.
    if (args == 2) {
      if (!ParseInteger(w[1], 1, 4, n)) return fail("engine must be 1..4");
      c.engine = static_cast<int>(n);
    } else if (args != 1) {
      return fail("expects [engine 1..4] value -4096..16384");
    }
    if (!ParseInteger(w[args], Scale::ThrottleMin, Scale::ThrottleMax, n))
      return fail("value must be -4096..16384");
    c.value = static_cast<double>(n);
  } else if (name == "engines") {
    c.kind = CommandKind::Engines;
    if (args != 1 || !ParseInteger(w[1], -32768, 32767, n))
      return fail("expects a count -32768..32767");
    c.value = static_cast<double>(n);
  } else if (name == "liftoff" || name == "land" || name == "status" || name == "quit") {
    for (const Name& n : kNames)
      if (n.word == name) c.kind = n.kind;
    if (args != 0) return fail("takes no argument");
  } else if (name == "cut") {
    c.kind = CommandKind::Cut;
    long long record = 0;
    // MaxRecords is (0x7F00 - 4) / 12 = 2709, so records 0 to 2708 are accepted. The read number
    // is stored in a double, which holds integers of this size exactly.
    if (args != 2 || !ParseInteger(w[1], 1, 0x7FFFFFFF, n) ||
        !ParseInteger(w[2], 0, Request::MaxRecords - 1, record))
      return fail("expects a position read number from 1 and a record number from 0");
    c.value = static_cast<double>(n);
    c.record = static_cast<int>(record);
  } else if (name == "creep") {
    c.kind = CommandKind::Creep;
    if (args != 1 || !ParseReal(w[1], -kMaxSpeed, kMaxSpeed, c.value))
      return fail("expects metres per second, -1000..1000");
  } else if (name == "speed") {
    c.kind = CommandKind::Speed;
    if (args == 1 && w[1] == "auto") {
      c.kind = CommandKind::SpeedAuto;
    } else if (args != 1 || !ParseReal(w[1], -kMaxSpeed, kMaxSpeed, c.value)) {
      return fail("expects metres per second, -1000..1000, or auto");
    }
  } else {
    // Any name not handled above must be a fault, which takes a single length in seconds.
    const Name* fault = nullptr;
    for (const Name& n : kNames)
      if (n.word == name && IsFault(n.kind)) fault = &n;
    if (fault == nullptr) {
      error = "unknown command '" + std::string(name) + "'";
      return false;
    }
    c.kind = fault->kind;
    if (args != 1 || !ParseReal(w[1], 0, kMaxSeconds, c.value))
      return fail("expects seconds, 0..86400");
  }
  out = c;
  return true;
}

bool ParseScript(std::string_view text, std::vector<ScriptStep>& out, std::string& error) {
  std::vector<ScriptStep> steps;
  double due = 0;
  // The last part has no semicolon after it, so the loop ends only once a part has been handled.
  // Empty parts are skipped, which permits a trailing semicolon.
  while (true) {
    const std::size_t semicolon = text.find(';');
    const std::string_view part = Trim(text.substr(0, semicolon));
    if (!part.empty()) {
      const std::vector<std::string_view> w = Words(part);
      if (w[0] == "at" || w[0] == "wait") {
        double seconds = 0;
        if (w.size() != 2 || !ParseReal(w[1], 0, kMaxSeconds, seconds)) {
          error = std::string(w[0]) + ": expects seconds, 0..86400";
          return false;
        }
        // In 'wait 5; at 3; creep 1; wait 2; quit' the 'at' keeps due at max(5, 3) = 5, so creep
        // is due at 5 and quit at 7.
        due = w[0] == "at" ? std::max(due, seconds) : due + seconds;
      } else {
        ScriptStep step;
        step.due = due;
        if (!ParseCommand(part, step.command, error)) return false;
        steps.push_back(step);
      }
    }
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  out = std::move(steps);
  return true;
}

// Parking prints as on or off because ParseCommand accepts no number for it. Faults are printed
// after the switch with their seconds, and the remaining kinds as the bare word.
std::string CommandText(const Command& c) {
  switch (c.kind) {
    case CommandKind::Brakes:
      return "brakes " + Number(c.value);
    case CommandKind::Parking:
      return c.value != 0 ? "parking on" : "parking off";
    case CommandKind::Throttle:
      return c.engine == 0 ? "throttle " + Number(c.value)
                           : "throttle " + std::to_string(c.engine) + " " + Number(c.value);
    case CommandKind::Engines:
      return "engines " + Number(c.value);
    case CommandKind::Creep:
      return "creep " + Number(c.value);
    case CommandKind::Speed:
      return "speed " + Number(c.value);
    case CommandKind::SpeedAuto:
      return "speed auto";
    case CommandKind::Cut:
      return "cut " + Number(c.value) + " " + std::to_string(c.record);
    default:
      break;
  }
  if (IsFault(c.kind)) return std::string(CommandName(c.kind)) + " " + Number(c.value);
  return CommandName(c.kind);
}
