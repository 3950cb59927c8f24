// Reads the main window of another process the way a screen reader or a person would: its caption,
// client size, frame buttons, status line and the application title on its owner (the taskbar
// button). Also sends it the requests a user can make. Output is one `key=value` per line.
//
//   wininspect show CAPTION [WAIT_MS]          wait for the window, then print what it shows
//   wininspect wait-status CAPTION TEXT WAIT_MS  wait until the status line reads TEXT
//   wininspect wait-count CAPTION N WAIT_MS     wait until N windows with CAPTION are shown, each
//                                              of its own process; prints their process ids
//   wininspect time-connect CAPTION WAIT_MS    wait for a server window (the bridge) to appear,
//                                              then print how long until the status line reads
//                                              "CONNECTED TO FS": connect_ms=<ms>
//   wininspect longest-wait CAPTION MS         for MS milliseconds, keep sending the window a
//                                              message (WM_NULL), each waiting up to five
//                                              minutes; print probing=5 once the first is
//                                              answered, then the longest it took to answer
//                                              one: longest_ms=<ms>
//   wininspect unresponsive CAPTION MS POLL_MS  for MS milliseconds, every POLL_MS send the window
//                                              a message (WM_NULL) that waits up to POLL_MS; print
//                                              the longest stretch from a probe not answered at
//                                              once (within 100 ms) until two in a row are, the
//                                              probes answered inside it, and the longest
//                                              time IsHungAppWindow called the window hung:
//                                              probing=<POLL_MS> first, then unresponsive_ms=<ms>
//                                              answers_inside=<n> hung_ms=<ms> probes=<n>
//   wininspect foreign-timers CAPTION MS       for MS milliseconds, post timer messages (WM_TIMER)
//                                              to the window, its owner and its controls, with ids
//                                              and callback values that are not the program's
//                                              (among them an address that means something in
//                                              every process), and send some as well. Prints
//                                              posted=<n> sent=<n> windows=<n>
//   wininspect watch CAPTION MS                for MS milliseconds, read the window as `show` does
//                                              ten times a second and print what changed: the
//                                              changed lines, then seen=<n> (n counts the readings
//                                              that changed something; the first prints every
//                                              line); window=none while there is no such window.
//                                              One process for a whole test's waits: a script
//                                              reads its output instead of starting a reader per
//                                              poll
//   wininspect close CAPTION                   a normal close request (WM_CLOSE)
//   wininspect minimize CAPTION | restore CAPTION
//
// Exit code 0 on success, 1 when the window or the text did not appear in time, 2 on bad usage.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string TextOf(HWND window) {
  char text[512] = {};
  // WM_GETTEXT rather than GetWindowText: it reads another process's controls too.
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 2000, nullptr);
  return text;
}

HWND FindStatic(HWND parent) {
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    char className[64] = {};
    GetClassNameA(child, className, sizeof className);
    if (_stricmp(className, "Static") == 0) return child;
  }
  return nullptr;
}

HWND WaitForWindow(const char* caption, DWORD waitMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    HWND window = FindWindowA(nullptr, caption);
    // Waiting means waiting for the window to be shown; without a wait, hidden counts too.
    if (window != nullptr && (waitMs == 0 || IsWindowVisible(window))) return window;
    if (GetTickCount() - start >= waitMs) return nullptr;
    Sleep(50);
  }
}

struct Shown {
  const char* Caption;
  DWORD Pids[16];
  int Count;
};

BOOL CALLBACK CountShown(HWND window, LPARAM lParam) {
  auto* shown = reinterpret_cast<Shown*>(lParam);
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  if (!IsWindowVisible(window) || std::strcmp(text, shown->Caption) != 0) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  for (int i = 0; i < shown->Count; ++i)
    if (shown->Pids[i] == pid) return TRUE;
  if (shown->Count < 16) shown->Pids[shown->Count++] = pid;
  return TRUE;
}

// The window's scaling as the system keeps it, by the functions of Windows 10 (looked up: the
// build targets older systems): awareness 0 when the system stretches the window (unaware), 1 for
// the system's one resolution, 2 for each monitor's; the resolution the window is laid out for;
// its client area as the program laid it out, and in the screen's pixels: the two differ for a
// window the system stretches.
// One "key=value" line, formatted (and checked against its arguments, as printf's are).
__attribute__((format(printf, 2, 3))) void Line(std::vector<std::string>& lines, const char* format,
                                                ...) {
  char text[600] = {};
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  lines.emplace_back(text);
}

void ShowScaling(HWND window, std::vector<std::string>& lines) {
  using ContextOfWindow = HANDLE(WINAPI*)(HWND);
  using AwarenessOf = int(WINAPI*)(HANDLE);
  using DpiOfWindow = UINT(WINAPI*)(HWND);
  using SetThreadContext = HANDLE(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleA("user32.dll");
  auto contextOf = reinterpret_cast<ContextOfWindow>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
  auto awarenessOf = reinterpret_cast<AwarenessOf>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  auto dpiOf = reinterpret_cast<DpiOfWindow>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
  auto setThreadContext = reinterpret_cast<SetThreadContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
  if (contextOf == nullptr || awarenessOf == nullptr || dpiOf == nullptr ||
      setThreadContext == nullptr)
    return;
  Line(lines, "awareness=%d", awarenessOf(contextOf(window)));
  Line(lines, "window_dpi=%u", dpiOf(window));
  // In the window's own awareness, rectangles are in the program's own units.
  HANDLE previous = setThreadContext(contextOf(window));
  RECT own{};
  GetClientRect(window, &own);
  // Per-monitor aware (context -4): rectangles in the screen's real pixels.
  setThreadContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));
  WINDOWINFO info{};
  info.cbSize = sizeof info;
  GetWindowInfo(window, &info);
  if (previous != nullptr) setThreadContext(previous);
  Line(lines, "client_own=%ldx%ld", own.right, own.bottom);
  Line(lines, "client_screen=%ldx%ld", info.rcClient.right - info.rcClient.left,
       info.rcClient.bottom - info.rcClient.top);
}

std::vector<std::string> Read(HWND window) {
  std::vector<std::string> lines;
  RECT client{};
  GetClientRect(window, &client);
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  const LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
  HWND owner = GetWindow(window, GW_OWNER);
  HWND status = FindStatic(window);
  Line(lines, "caption=%s", TextOf(window).c_str());
  Line(lines, "client=%ldx%ld", client.right - client.left, client.bottom - client.top);
  Line(lines, "minimizebox=%d", (style & WS_MINIMIZEBOX) != 0);
  Line(lines, "maximizebox=%d", (style & WS_MAXIMIZEBOX) != 0);
  Line(lines, "sizable=%d", (style & WS_THICKFRAME) != 0);
  Line(lines, "sysmenu=%d", (style & WS_SYSMENU) != 0);
  // A dialog frame draws no icon in the caption; the single frame does.
  Line(lines, "modalframe=%d", (exStyle & WS_EX_DLGMODALFRAME) != 0);
  // Minimising the form minimises the application window that owns it.
  Line(lines, "minimized=%d", IsIconic(window) != 0 || (owner != nullptr && IsIconic(owner) != 0));
  Line(lines, "title=%s", owner != nullptr ? TextOf(owner).c_str() : "");
  if (status != nullptr) {
    RECT r{};
    GetWindowRect(status, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    Line(lines, "status=%s", TextOf(status).c_str());
    Line(lines, "status_rect=%ld,%ld,%ld,%ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  // Centred on the screen, give or take the pixel that halving an odd size loses.
  RECT frame{};
  GetWindowRect(window, &frame);
  const long dx = (frame.left + frame.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2;
  const long dy = (frame.top + frame.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2;
  Line(lines, "centred=%d", std::labs(dx) <= 1 && std::labs(dy) <= 1);
  HDC screen = GetDC(nullptr);
  Line(lines, "dpi=%d", GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(nullptr, screen);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  Line(lines, "pid=%lu", static_cast<unsigned long>(pid));
  ShowScaling(window, lines);
  return lines;
}

int Show(HWND window) {
  for (const std::string& line : Read(window)) std::printf("%s\n", line.c_str());
  return 0;
}

// Reads the window ten times a second for MS milliseconds and prints the lines that changed since
// the reading before, then seen=<n>, flushed at once for the script that follows the output.
int Watch(const char* caption, DWORD ms) {
  const ULONGLONG until = GetTickCount64() + ms;
  std::vector<std::string> last;
  bool none = false;
  unsigned long seen = 0;
  while (GetTickCount64() < until) {
    HWND window = FindWindowA(nullptr, caption);
    if (window == nullptr) {
      if (!none) {
        std::printf("window=none\nseen=%lu\n", ++seen);
        std::fflush(stdout);
      }
      none = true;
      last.clear();
    } else {
      none = false;
      const std::vector<std::string> now = Read(window);
      bool changed = false;
      for (std::size_t i = 0; i < now.size(); ++i) {
        if (i < last.size() && last[i] == now[i]) continue;
        std::printf("%s\n", now[i].c_str());
        changed = true;
      }
      if (changed || now.size() != last.size()) {
        std::printf("seen=%lu\n", ++seen);
        std::fflush(stdout);
      }
      last = now;
    }
    Sleep(100);
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: wininspect show CAPTION [WAIT_MS]\n"
               "       wininspect wait-status CAPTION TEXT WAIT_MS\n"
               "       wininspect wait-count CAPTION N WAIT_MS\n"
               "       wininspect time-connect CAPTION WAIT_MS\n"
               "       wininspect longest-wait CAPTION MS\n"
               "       wininspect unresponsive CAPTION MS POLL_MS\n"
               "       wininspect foreign-timers CAPTION MS\n"
               "       wininspect watch CAPTION MS\n"
               "       wininspect close|minimize|restore CAPTION\n");
  return 2;
}

double MsSince(const LARGE_INTEGER& from) {
  LARGE_INTEGER now{};
  LARGE_INTEGER frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - from.QuadPart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

// A long hang as a user meets it: one blocked wait after another, with a few milliseconds between
// them in which the window does handle its messages. A probe that waited for such a moment is a
// late answer, not a window that responds; the window counts as responding again only when it
// answers two probes in a row at once, that is through a whole poll period.
int Unresponsive(HWND window, const char* totalArg, const char* pollArg) {
  constexpr double kPromptMs = 100;  // an idle window answers WM_NULL in a few milliseconds
  const double total = std::strtod(totalArg, nullptr);
  const double poll = std::strtod(pollArg, nullptr);
  if (total <= 0 || poll <= kPromptMs) return Usage();
  LARGE_INTEGER start{};
  QueryPerformanceCounter(&start);
  double longest = 0;
  long longestLate = 0;
  double longestHung = 0;
  double silentSince = -1;  // sending time of the first probe of the current stretch
  double promptSince = -1;  // sending time of the first of the latest prompt answers
  long late = 0;            // probes answered inside the current stretch
  double hungSince = -1;
  long probes = 0;
  std::printf("probing=%s\n", pollArg);  // the caller may start the hang from here on
  std::fflush(stdout);
  // A probe that waits its full time puts the next one a period later, not in a burst to catch up.
  for (double next = 0; next < total; next = std::max(next + poll, MsSince(start))) {
    const double wait = next - MsSince(start);
    if (wait > 0) Sleep(static_cast<DWORD>(wait));
    const double sent = MsSince(start);
    DWORD_PTR result = 0;
    const bool answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG,
                                              static_cast<UINT>(poll), &result) != 0;
    const double now = MsSince(start);
    ++probes;
    if (!IsWindow(window)) {
      std::fprintf(stderr, "wininspect: the window is gone\n");
      return 1;
    }
    if (answered && now - sent <= kPromptMs) {
      if (promptSince < 0) {
        promptSince = sent;
      } else if (silentSince >= 0) {  // the second prompt answer in a row ends the stretch
        if (promptSince - silentSince > longest) {
          longest = promptSince - silentSince;
          longestLate = late;
        }
        silentSince = -1;
      }
    } else {
      if (silentSince < 0) {
        silentSince = sent;
        late = 0;
      } else if (promptSince >= 0) {
        ++late;  // one prompt answer alone: a moment of life inside the stretch
      }
      if (answered) ++late;
      promptSince = -1;
    }
    const bool hung = IsHungAppWindow(window) != FALSE;
    if (hung && hungSince < 0) hungSince = now;
    if (!hung && hungSince >= 0) {
      longestHung = std::max(longestHung, now - hungSince);
      hungSince = -1;
    }
  }
  if (silentSince >= 0 || hungSince >= 0) {
    std::fprintf(stderr, "wininspect: still not answering after %.0f ms\n", total);
    return 1;
  }
  std::printf("unresponsive_ms=%.0f\nanswers_inside=%ld\nhung_ms=%.0f\nprobes=%ld\n", longest,
              longestLate, longestHung, probes);
  return 0;
}

// Timer messages another program on the desktop might post. A window acts on the ticks of its own
// timers only; a callback value (lParam) is called by the system's dispatch only for a callback
// the program itself set. The ids: none, small numbers, and addresses; the callbacks: none,
// nonsense, and functions that exist at the same address in every process (ending it, or its
// message loop), which a window that trusted them would run.
int ForeignTimers(HWND window, const char* ms) {
  const ULONGLONG until = GetTickCount64() + std::strtoul(ms, nullptr, 10);
  HWND windows[16] = {window};
  int count = 1;
  if (HWND owner = GetWindow(window, GW_OWNER)) windows[count++] = owner;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr && count < 16;
       child = GetWindow(child, GW_HWNDNEXT))
    windows[count++] = child;
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  HMODULE user = GetModuleHandleA("user32.dll");
  const WPARAM ids[] = {0,
                        1,
                        2,
                        200,
                        0x7FFF,
                        0xDEADBEEF,
                        reinterpret_cast<WPARAM>(window),
                        reinterpret_cast<WPARAM>(GetModuleHandleA(nullptr)) + 0x1000,
                        ~WPARAM{0}};
  const LPARAM callbacks[] = {0,
                              1,
                              0x41414141,
                              static_cast<LPARAM>(~0ULL),
                              reinterpret_cast<LPARAM>(GetProcAddress(kernel, "ExitProcess")),
                              reinterpret_cast<LPARAM>(GetProcAddress(user, "PostQuitMessage"))};
  unsigned long posted = 0;
  unsigned long sent = 0;
  while (GetTickCount64() < until) {
    for (int w = 0; w < count; ++w)
      for (const WPARAM id : ids)
        for (const LPARAM callback : callbacks)
          if (PostMessageA(windows[w], WM_TIMER, id, callback)) ++posted;
    // Sent ones go to the window procedure at once, past the queue and the dispatch.
    for (int w = 0; w < count; ++w)
      for (const WPARAM id : ids) {
        DWORD_PTR result = 0;
        if (SendMessageTimeoutA(windows[w], WM_TIMER, id, 0, SMTO_ABORTIFHUNG, 1000, &result))
          ++sent;
      }
    Sleep(20);
  }
  std::printf("posted=%lu sent=%lu windows=%d\n", posted, sent, count);
  return posted > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  // Sizes are read in the screen's real pixels, as the program (which is DPI-aware) lays them out.
  SetProcessDPIAware();
  const std::string command = argv[1];
  const char* caption = argv[2];

  if (command == "show") {
    const DWORD wait = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0;
    HWND window = WaitForWindow(caption, wait);
    if (window == nullptr) {
      std::fprintf(stderr, "wininspect: no window \"%s\"\n", caption);
      return 1;
    }
    return Show(window);
  }
  if (command == "watch" && argc == 4) return Watch(caption, std::strtoul(argv[3], nullptr, 10));
  if (command == "wait-status" && argc == 5) {
    const DWORD wait = std::strtoul(argv[4], nullptr, 10);
    const DWORD start = GetTickCount();
    std::string last;
    for (;;) {
      HWND window = FindWindowA(nullptr, caption);
      HWND status = window != nullptr ? FindStatic(window) : nullptr;
      if (status != nullptr) last = TextOf(status);
      if (last == argv[3]) return Show(window);
      if (GetTickCount() - start >= wait) break;
      Sleep(50);
    }
    std::fprintf(stderr, "wininspect: status is \"%s\", not \"%s\"\n", last.c_str(), argv[3]);
    return 1;
  }
  if (command == "time-connect" && argc == 4) {
    const DWORD wait = std::strtoul(argv[3], nullptr, 10);
    const ULONGLONG deadline = GetTickCount64() + wait;
    LARGE_INTEGER frequency{};
    LARGE_INTEGER appeared{};
    LARGE_INTEGER connected{};
    QueryPerformanceFrequency(&frequency);
    // Polled often, so the moment the bridge's window exists is known to a millisecond or two.
    while (FindWindowExA(nullptr, nullptr, "UIPCMAIN", nullptr) == nullptr &&
           FindWindowExA(nullptr, nullptr, "FS98MAIN", nullptr) == nullptr) {
      if (GetTickCount64() >= deadline) {
        std::fprintf(stderr, "wininspect: no server window appeared\n");
        return 1;
      }
      Sleep(1);
    }
    QueryPerformanceCounter(&appeared);
    std::string last;
    for (;;) {
      HWND window = FindWindowA(nullptr, caption);
      HWND status = window != nullptr ? FindStatic(window) : nullptr;
      if (status != nullptr) last = TextOf(status);
      if (last == "CONNECTED TO FS") break;
      if (GetTickCount64() >= deadline) {
        std::fprintf(stderr, "wininspect: status is \"%s\", not connected\n", last.c_str());
        return 1;
      }
      Sleep(1);
    }
    QueryPerformanceCounter(&connected);
    std::printf("connect_ms=%.0f\n", static_cast<double>(connected.QuadPart - appeared.QuadPart) *
                                         1000.0 / static_cast<double>(frequency.QuadPart));
    return 0;
  }
  if (command == "wait-count" && argc == 5) {
    const int wanted = std::atoi(argv[3]);
    const DWORD wait = std::strtoul(argv[4], nullptr, 10);
    const DWORD start = GetTickCount();
    Shown shown{caption, {}, 0};
    for (;;) {
      shown.Count = 0;
      EnumWindows(CountShown, reinterpret_cast<LPARAM>(&shown));
      if (shown.Count >= wanted) break;
      if (GetTickCount() - start >= wait) {
        std::fprintf(stderr, "wininspect: %d window(s) \"%s\", not %d\n", shown.Count, caption,
                     wanted);
        return 1;
      }
      Sleep(50);
    }
    std::printf("count=%d\n", shown.Count);
    for (int i = 0; i < shown.Count; ++i)
      std::printf("pid=%lu\n", static_cast<unsigned long>(shown.Pids[i]));
    return 0;
  }
  if (argc != 3 && !(command == "longest-wait" && argc == 4) &&
      !(command == "foreign-timers" && argc == 4) && !(command == "unresponsive" && argc == 5))
    return Usage();
  HWND window = FindWindowA(nullptr, caption);
  if (window == nullptr) {
    std::fprintf(stderr, "wininspect: no window \"%s\"\n", caption);
    return 1;
  }
  if (command == "longest-wait" && argc == 4) {
    const ULONGLONG until = GetTickCount64() + std::strtoul(argv[3], nullptr, 10);
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    double longest = 0;
    bool probing = false;
    while (GetTickCount64() < until) {
      LARGE_INTEGER sent{};
      LARGE_INTEGER answered{};
      QueryPerformanceCounter(&sent);
      DWORD_PTR result = 0;
      // A handshake with a bridge that answers late blocks the window for well over a minute.
      if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, 300000, &result) == 0) {
        std::fprintf(stderr, "wininspect: no answer within five minutes\n");
        return 1;
      }
      if (!probing) {
        probing = true;
        std::printf("probing=5\n");  // the caller may start what blocks the window from here on
        std::fflush(stdout);
      }
      QueryPerformanceCounter(&answered);
      longest = std::max(longest, static_cast<double>(answered.QuadPart - sent.QuadPart) * 1000.0 /
                                      static_cast<double>(frequency.QuadPart));
      Sleep(5);
    }
    std::printf("longest_ms=%.0f\n", longest);
    return 0;
  }
  if (command == "unresponsive" && argc == 5) return Unresponsive(window, argv[3], argv[4]);
  if (command == "foreign-timers" && argc == 4) return ForeignTimers(window, argv[3]);
  if (command == "close") return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
  if (command == "minimize") return PostMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0) ? 0 : 1;
  if (command == "restore") {
    HWND owner = GetWindow(window, GW_OWNER);
    return PostMessageA(owner != nullptr ? owner : window, WM_SYSCOMMAND, SC_RESTORE, 0) ? 0 : 1;
  }
  return Usage();
}
