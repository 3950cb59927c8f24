// linkprobe: drives the product's link code (TLinkState on the Win32 services) against a real
// server window, for the end-to-end scripts. Commands come one per line on standard input, or as
// arguments separated by ';'; every command answers with exactly one line:
//
//   open [sim]                   open ok code=0 sim=<n> bridge=0x<word> counter=<n> name=<block>
//   read <offset> <size>         read ok code=0 slot=<k>        (queued; value after process)
//   write <offset> <size> <v>    write ok code=0                (v little-endian, size <= 8)
//   process                      process ok code=0 ms=<took> v0=0x.. v1=0x..  (one per read)
//   close                        close ok
//   state                        state open=<0|1> counter=<n>
//   sleep <ms>                   sleep ok
//   time <n>                     time n=<n> ok=<n> mean_us=.. min_us=.. max_us=..
//   pid                          pid n=<decimal> hex=<upper-case hex, as block names carry it>
//   quit                         quit ok
//
// A failing operation prints "fail" and its code and text in place of "ok"; the read slots are
// filled with 0xA5 when queued, so a value the exchange did not deliver shows as 0xA5A5...
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hold/tick_reads.h"
#include "link/link_state.h"
#include "link/offsets.h"

namespace {

struct Slot {
  std::uint32_t offset;
  std::uint32_t size;
  std::uint32_t record;  // its place among the batch's records, reads and writes alike
  std::uint8_t bytes[64];
};

TLinkState ProbeLink;        // the product's link code, driven by the commands
std::array<Slot, 64> Slots;  // the reads queued in the current batch, in order
std::size_t SlotCount = 0;
std::uint32_t RecordCount = 0;  // records queued in the current batch

void Say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Outcome(bool ok, LinkResult code) {
  char text[160];
  if (ok)
    std::snprintf(text, sizeof text, "ok code=%u", static_cast<unsigned>(code));
  else
    std::snprintf(text, sizeof text, "fail code=%u (%s)", static_cast<unsigned>(code),
                  LinkResultText(code));
  return text;
}

bool Number(const std::string& word, unsigned long long& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const bool negative = word[0] == '-';
  const unsigned long long magnitude = std::strtoull(word.c_str() + (negative ? 1 : 0), &end, 0);
  if (*end != '\0') return false;
  out = negative ? 0ull - magnitude : magnitude;
  return true;
}

std::string SlotValue(const Slot& s) {
  char text[160];
  if (s.size <= 8) {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < s.size; ++i) v |= std::uint64_t{s.bytes[i]} << (8 * i);
    std::snprintf(text, sizeof text, "0x%" PRIX64, v);
    return text;
  }
  std::string hex = "bytes:";
  for (std::uint32_t i = 0; i < s.size; ++i) {
    std::snprintf(text, sizeof text, "%02X", s.bytes[i]);
    hex += text;
  }
  return hex;
}

double Micros(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency) {
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1e6 /
         static_cast<double>(frequency.QuadPart);
}

// The poll cycle's exchange, `count` times: 13 reads into locals, one LinkProcess each.
std::string Time(unsigned long long count) {
  std::uint8_t values[std::size(TickReads)][8];
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> took;
  took.reserve(count);
  LinkResult result = LinkOk;
  unsigned long long ok = 0, partial = 0;
  LinkResult firstFailure = LinkOk;
  for (unsigned long long i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < std::size(TickReads); ++k)
      ProbeLink.LinkRead(TickReads[k].offset, TickReads[k].size, values[k], result);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const ExchangeOutcome done = ProbeLink.LinkProcess(result);
    QueryPerformanceCounter(&end);
    took.push_back(Micros(start, end, frequency));
    // A reply that stopped early is a success of LinkProcess all the same; only a whole one counts.
    if (done.Whole())
      ++ok;
    else if (done.Answered())
      ++partial;
    else if (firstFailure == LinkOk)
      firstFailure = result;
  }
  if (took.empty()) return "time fail (no exchanges asked for)";
  std::sort(took.begin(), took.end());
  double sum = 0;
  for (double t : took) sum += t;
  char text[200];
  std::snprintf(
      text, sizeof text,
      "time n=%llu ok=%llu partial=%llu mean_us=%.1f median_us=%.1f min_us=%.1f max_us=%.1f "
      "first_fail=%u",
      count, ok, partial, sum / static_cast<double>(took.size()), took[took.size() / 2],
      took.front(), took.back(), static_cast<unsigned>(firstFailure));
  return text;
}

// Carry out one command; false to stop.
bool Run(const std::string& line, int& exitCode) {
  std::vector<std::string> w;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r\n", pos);
    if (start == std::string::npos) break;
    const std::size_t end = line.find_first_of(" \t\r\n", start);
    w.push_back(line.substr(start, end - start));
    pos = end == std::string::npos ? line.size() : end;
  }
  if (w.empty()) return true;
  const std::string& name = w[0];
  unsigned long long a = 0, b = 0, c = 0;
  LinkResult result = LinkOk;

  if (name == "open" && w.size() <= 2 && (w.size() == 1 || Number(w[1], a))) {
    const bool ok = ProbeLink.LinkOpen(static_cast<std::uint32_t>(a), result);
    SlotCount = 0;
    RecordCount = 0;
    char blockName[LinkNames::MappingNameSize];
    FormatMappingName(blockName, GetCurrentProcessId(), MappingCounter);
    char text[200];
    std::snprintf(text, sizeof text, " sim=%u bridge=0x%08X counter=%u name=%s",
                  ProbeLink.SimVersion, ProbeLink.BridgeVersion, MappingCounter, blockName);
    Say("open " + Outcome(ok, result) + text);
  } else if (name == "read" && w.size() == 3 && Number(w[1], a) && Number(w[2], b) && b <= 64 &&
             SlotCount < Slots.size()) {
    Slot& s = Slots[SlotCount];
    s.offset = static_cast<std::uint32_t>(a);
    s.size = static_cast<std::uint32_t>(b);
    s.record = RecordCount;
    std::memset(s.bytes, 0xA5, sizeof s.bytes);
    const bool ok = ProbeLink.LinkRead(s.offset, s.size, s.bytes, result);
    if (ok) {
      ++SlotCount;
      ++RecordCount;
    }
    Say("read " + Outcome(ok, result) + " slot=" + std::to_string(ok ? SlotCount - 1 : SlotCount));
  } else if (name == "write" && w.size() == 4 && Number(w[1], a) && Number(w[2], b) && b <= 8 &&
             Number(w[3], c)) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = std::uint8_t(c >> (8 * i));
    const bool ok = ProbeLink.LinkWrite(static_cast<std::uint32_t>(a),
                                        static_cast<std::uint32_t>(b), bytes, result);
    RecordCount += ok;
    Say("write " + Outcome(ok, result));
  } else if (name == "process" && w.size() == 1) {
    const DWORD start = GetTickCount();
    const ExchangeOutcome exchange = ProbeLink.LinkProcess(result);
    const DWORD took = GetTickCount() - start;
    const bool ok = exchange.Answered();
    // A reply that stopped early is a success all the same: a read behind the stop was never
    // delivered and is shown as "-", not as a value. After a failure every destination is shown
    // as it is, untouched.
    const std::uint32_t delivered = exchange.Delivered();
    std::string values = " ms=" + std::to_string(took) + " delivered=" + std::to_string(delivered);
    for (std::size_t i = 0; i < SlotCount; ++i) {
      const bool shown = !ok || Slots[i].record < delivered;
      values += " v" + std::to_string(i) + "=" + (shown ? SlotValue(Slots[i]) : "-");
    }
    SlotCount = 0;  // the batch is used up either way
    RecordCount = 0;
    Say("process " + Outcome(ok, result) + values);
  } else if (name == "close" && w.size() == 1) {
    ProbeLink.LinkClose();
    Say("close ok");
  } else if (name == "state" && w.size() == 1) {
    Say("state open=" + std::string(ProbeLink.LinkView != nullptr ? "1" : "0") +
        " counter=" + std::to_string(MappingCounter));
  } else if (name == "sleep" && w.size() == 2 && Number(w[1], a)) {
    Sleep(static_cast<DWORD>(a));
    Say("sleep ok");
  } else if (name == "time" && w.size() == 2 && Number(w[1], a) && a <= 1000000) {
    Say(Time(a));
  } else if (name == "pid" && w.size() == 1) {
    const unsigned long pid = GetCurrentProcessId();
    char text[64];
    std::snprintf(text, sizeof text, "pid n=%lu hex=%lX", pid, pid);
    Say(text);
  } else if (name == "quit" && w.size() == 1) {
    Say("quit ok");
    return false;
  } else {
    Say("error bad command: " + line);
    exitCode = 2;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Lines end in "\n" alone: they are read through pipes on the Unix side of Wine.
  _setmode(_fileno(stdout), _O_BINARY);
  int exitCode = 0;
  if (argc > 1) {
    std::string all;
    for (int i = 1; i < argc; ++i) all += std::string(i > 1 ? " " : "") + argv[i];
    std::size_t start = 0;
    while (start <= all.size()) {
      const std::size_t end = std::min(all.find(';', start), all.size());
      if (!Run(all.substr(start, end - start), exitCode)) break;
      start = end + 1;
    }
    return exitCode;
  }
  char line[512];
  while (std::fgets(line, sizeof line, stdin) != nullptr)
    if (!Run(line, exitCode)) break;
  return exitCode;
}
