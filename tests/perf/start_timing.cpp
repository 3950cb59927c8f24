// start_timing: how long two programs take from their start to a window of theirs on the screen,
// started in turn so that both meet the same load.
//
//   start_timing ROUNDS EXE_A CAPTION_A EXE_B CAPTION_B
//
// Each round starts A, then B (B, then A in every other round): the time from CreateProcess to a
// visible top-level window of the new process with the caption, polled every millisecond; then
// closes the window (WM_CLOSE), waits for the process to end and lets the system settle for a
// moment before the next start. One start of each, not counted, comes first: the very first start
// of a program reads its files from the disk and stands out by hundreds of milliseconds. Prints
// each start, "a_ms=<n> b_ms=<n>" per round, and at the end the medians and their ratio:
// "median_a_ms=<n> median_b_ms=<n> ratio=<b/a>". Exit code 1 when a window did not appear within
// 30 s.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr DWORD kSettleMs = 300;

struct Found {
  DWORD Pid;
  const char* Caption;
  HWND Window;
};

BOOL CALLBACK FindShown(HWND window, LPARAM lParam) {
  auto* found = reinterpret_cast<Found*>(lParam);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != found->Pid || !IsWindowVisible(window)) return TRUE;
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  if (std::string(text) != found->Caption) return TRUE;
  found->Window = window;
  return FALSE;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Starts `exe` and returns the milliseconds to its window; -1 when none came.
double TimeStart(const char* exe, const char* caption) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string command = std::string("\"") + exe + "\"";
  LARGE_INTEGER started{};
  QueryPerformanceCounter(&started);
  if (!CreateProcessA(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return -1;
  Found found{process.dwProcessId, caption, nullptr};
  LARGE_INTEGER now{};
  double ms = -1;
  for (;;) {
    EnumWindows(FindShown, reinterpret_cast<LPARAM>(&found));
    QueryPerformanceCounter(&now);
    if (found.Window != nullptr) {
      ms = Seconds(started, now) * 1000.0;
      break;
    }
    if (Seconds(started, now) > 30 || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
      break;
    Sleep(1);
  }
  if (found.Window != nullptr) PostMessageA(found.Window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  Sleep(kSettleMs);  // the ended process's windows and server state go before the next start
  return ms;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: start_timing ROUNDS EXE_A CAPTION_A EXE_B CAPTION_B\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  // Program 0 is A, 1 is B: the milliseconds to its window, or -1 (said on stderr) when none came.
  const auto start = [argv](int which) {
    const char* exe = argv[2 + 2 * which];
    const char* caption = argv[3 + 2 * which];
    const double ms = TimeStart(exe, caption);
    if (ms < 0) std::fprintf(stderr, "start_timing: no window \"%s\" from %s\n", caption, exe);
    return ms;
  };
  if (start(0) < 0 || start(1) < 0) return 1;
  std::vector<double> a;
  std::vector<double> b;
  for (int round = 0; round < rounds; ++round) {
    double ms[2];
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (round % 2 == 0) ? turn : 1 - turn;
      ms[which] = start(which);
      if (ms[which] < 0) return 1;
    }
    a.push_back(ms[0]);
    b.push_back(ms[1]);
    std::printf("a_ms=%.1f b_ms=%.1f\n", ms[0], ms[1]);
    std::fflush(stdout);
  }
  const double medianA = Median(a);
  const double medianB = Median(b);
  std::printf("median_a_ms=%.1f median_b_ms=%.1f ratio=%.3f\n", medianA, medianB,
              medianB / medianA);
  return 0;
}
