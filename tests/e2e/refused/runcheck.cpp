// runcheck: the program's entry on its real Win32 back end, polling the stand-in bridge, with each
// system call of the window layer that the running program makes refused in turn, as a system out
// of window or GDI handles refuses it, through the layer's table of system calls.
//
//   runcheck             the rounds below; the script that runs it (running_test.sh) gives the
//                        bridge the command named on each line "bridge <command>" this prints, and
//                        reads "ok"/"FAIL" lines as checks
//   runcheck close ROW   the close: ROW refused (every call of it) from the close request until
//                        the entry has returned; "none" refuses nothing, checks that the rows the
//                        close calls are the close table's (kCloseCases) and prints them on a line
//                        "close rows: ..." for the script to run each
//
// First one round with nothing refused, counting which rows of the table the running program calls
// on the program's thread: that list must be the table below (kCases), neither more nor less. A
// round: once the window shows the connection, a change of resolution (WM_DPICHANGED, as the
// system sends it) and the link lost (the bridge answers 0 for six seconds), then the link back.
// Then a round for each case: its row refused, every call of it, from before the change of
// resolution until the program has shown the lost link (or three seconds, where the refusal keeps
// it from doing so), then allowed again. Each round checks:
//   - while refused: the status line's text, the title and whether the status line has a size,
//     as the case says (its visible effect);
//   - no message box, since none of these calls fails the program (the framework shows one for
//     what a tick throws);
//   - after the link is back (the next change), the true status: the connection in the status line
//     and the title, the status line sized to its text;
//   - no handle left: the process's kernel handles, the fonts the layer made and has not deleted,
//     the device contexts it took and has not released, and the process's windows, as before the
//     round, but for what the case says a refused release keeps.
// A close with a row refused ends with 0 and no box, and leaves none of the program's windows
// once the entry has returned but where the close table says.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shell/form1.h"
#include "shell/system_calls.h"
#include "tests/e2e/wait_for.h"
#include "tests/e2e/window_text.h"

// After the program's own headers: the table's rows need the accessibility headers' types.
#include <oleacc.h>

#include "shell/system_calls_win32.h"

namespace {

using SystemCalls::Id;

constexpr DWORD kRefusedError = ERROR_NOT_ENOUGH_MEMORY;
constexpr DWORD kConnectWaitMs = 60000;
constexpr DWORD kRefusedAtMostMs = 3000;
constexpr DWORD kChangeWaitMs = 20000;
constexpr DWORD kHandlesWaitMs = 5000;
constexpr const char* kConnected = "CONNECTED TO FS";
constexpr const char* kDisconnected = "disconnected from FS";
constexpr const char* kTitleConnected = "Parkanchor connected";
constexpr const char* kTitleDisconnected = "Parkanchor disconnect";

constexpr const char* kRowNames[] = {
#define RUNCHECK_NAME(library, name) #name,
#define RUNCHECK_LATE_NAME(library, name, since, type) #name,
    PARKANCHOR_IMPORTED_CALLS(RUNCHECK_NAME) PARKANCHOR_LATE_BOUND(RUNCHECK_LATE_NAME)
#undef RUNCHECK_NAME
#undef RUNCHECK_LATE_NAME
};
constexpr std::size_t kRows = std::size(kRowNames);
constexpr std::size_t Row(Id id) { return static_cast<std::size_t>(id); }

// What one refused row must leave on the screen while the link is lost, and what it keeps.
enum class Label { Updated, Stale };  // the status line's text: the lost link, or still connected
enum class Title { Updated, Stale };
enum class Sized { Yes, No };  // the status line has a width and a height

struct Case {
  Id row;
  Label label;
  Title title;
  Sized sized;
  int keptFonts;  // fonts a refused release leaves behind
  int keptDcs;    // device contexts the same way
  const char* effect;
};

// Every row the running program calls after start-up (under Wine 8: the round with nothing refused
// lists them), with what its refusal shows. Their failure value is the system's: null or 0
// (FALSE), -1 for MulDiv. "The next change of resolution" is the next WM_DPICHANGED; the test's
// next round makes one.
// clang-format off
const Case kCases[] = {
  {Id::GetMessageA, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "not refused here: a failed loop ends the program with 1 after its box (refused_test.sh)"},
  {Id::DefWindowProcA, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "not refused: the system's own handling of a message has no failure to give"},
  {Id::TranslateMessage, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "none: no key is typed into the window"},
  {Id::DispatchMessageA, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "no tick runs while refused: the lost link is shown once dispatching works again"},
  {Id::CallNextHookEx, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "none: no other hook on the thread is called meanwhile"},
  {Id::GetWindowLongPtrA, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "the window is moved for the new resolution but nothing in it is laid out anew, until the "
   "next change of resolution"},
  {Id::SetWindowTextA, Label::Stale, Title::Stale, Sized::Yes, 0, 0,
   "the status line and the title still say connected until the next change"},
  {Id::GetParent, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "the status line is placed for the system's resolution until the next change"},
  {Id::GetPropA, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "the status line is placed for the system's resolution until the next change"},
  {Id::SetPropA, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "the new resolution is not noted: the status line is placed for the old one until the next "
   "change of resolution"},
  {Id::GetWindow, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "the status line is not given the new font (the old one is freed: it is drawn in the system "
   "font) until the next change of resolution"},
  {Id::SendMessageA, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "the status line is not given the new font: drawn and measured in the system font until the "
   "next change of resolution"},
  {Id::SetWindowPos, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "the window keeps its size at the new resolution, and the status line its old size (a longer "
   "text cut short), until the next change"},
  {Id::InvalidateRect, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "the status line is drawn anew at the next paint rather than at once"},
  {Id::NotifyWinEvent, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "a screen reader is not told of the lost link"},
  {Id::GetDC, Label::Updated, Title::Updated, Sized::No, 0, 0,
   "the text cannot be measured: the status line has no size (nothing shows) until the next "
   "change"},
  {Id::ReleaseDC, Label::Updated, Title::Updated, Sized::Yes, 0, 3,
   "none on the screen; each device context it was to give back stays taken"},
  {Id::SelectObject, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "the text is measured in the system font: the status line is sized for it until the next "
   "change"},
  {Id::GetTextExtentPoint32A, Label::Updated, Title::Updated, Sized::No, 0, 0,
   "the text cannot be measured: the status line has no size (nothing shows) until the next "
   "change"},
  {Id::MulDiv, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "every size at the new resolution comes out as -1: a font one pixel high, unreadable until "
   "the next change of resolution"},
  {Id::CreateFontA, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "the form keeps its old font at the new resolution until the next change of resolution"},
  {Id::DeleteObject, Label::Updated, Title::Updated, Sized::Yes, 1, 0,
   "none on the screen; the font it was to free stays"},
  {Id::GetTextFaceA, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "none: a face's name is read only to check a stand-in for the design's face"},
  {Id::GetTextMetricsA, Label::Updated, Title::Updated, Sized::Yes, 0, 0,
   "the design's size looks missing: an outline face of the same kind is tried in its place"},
};

// Every row the close calls, from the close request until the entry returns, with the program's
// windows (the application window, the form, the status line) left once it has returned.
struct CloseCase {
  Id row;
  int windowsLeft;
  const char* effect;
};
const CloseCase kCloseCases[] = {
  {Id::GetMessageA, 0, "not refused here: a failed loop ends the program with 1 (refused_test.sh)"},
  {Id::DefWindowProcA, 0, "not refused: it has no failure to give"},
  {Id::PostQuitMessage, 0, "not refused: it has no failure to give, and the loop would never end"},
  {Id::TranslateMessage, 0, "none"},
  {Id::DispatchMessageA, 0, "the close request is never dispatched: the window stays open "
                            "until the user closes it again"},
  {Id::CallNextHookEx, 0, "none"},
  {Id::GetWindowLongPtrA, 0, "the close goes ahead without the form's close handler, which lets "
                             "every close go ahead"},
  {Id::ShowWindow, 0, "the window is not hidden first: it goes as it is destroyed"},
  {Id::IsWindowVisible, 0, "none: the focus is not handed to the form as it goes"},
  {Id::KillTimer, 0, "none: the timer goes with its window"},
  {Id::GetParent, 0, "the status line's live-region mark is not taken off; it goes with the "
                     "process"},
  {Id::GetPropA, 0, "the status line's live-region mark is not taken off; it goes with the "
                    "process"},
  {Id::SetWindowLongPtrA, 0, "none: the status line goes at once"},
  {Id::DestroyWindow, 3, "the windows stay, hidden, until the process ends a moment later"},
  {Id::RemovePropA, 0, "the form's properties go with its window"},
  {Id::DeleteObject, 0, "the form's font stays until the process ends a moment later"},
  {Id::UnhookWindowsHookEx, 0, "the hook stays until the thread ends a moment later"},
};
// clang-format on

// Rows that are not refused: the loop's failure has its own test, and the system's default
// handling of a message and the quit message have no failure value.
constexpr bool NeverRefused(Id id) {
  return id == Id::GetMessageA || id == Id::DefWindowProcA || id == Id::PostQuitMessage;
}

// --- The stand-ins ------------------------------------------------------------------------------

DWORD GuiThread = 0;
void* RealFunction[kRows] = {};
std::atomic<long> Calls[kRows];
std::atomic<int> RefusedRow{-1};
std::atomic<long> RefusedCalls{0};
// What the layer holds, counted on the program's thread as the calls go by.
std::set<HGDIOBJ> LiveFonts;
std::atomic<int> LiveFontCount{0};
std::atomic<int> TakenDcs{0};
std::atomic<bool> AskedDisconnected{false};
std::atomic<bool> AskedTitleDisconnected{false};
std::atomic<bool> AskedConnected{false};
std::atomic<bool> AskedTitleConnected{false};

template <class Result>
Result Failure(std::size_t row) {
  if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else {
    return row == Row(Id::MulDiv) ? Result(-1) : Result(0);
  }
}

template <std::size_t I, class Function>
struct StandIn {
  static void* Address() { return nullptr; }  // a row not wrapped (wsprintfA's variable list)
};

template <std::size_t I, class Result, class... Arguments>
struct StandIn<I, Result (*)(Arguments...)> {
  static Result WINAPI Call(Arguments... arguments) {
    const bool ours = GetCurrentThreadId() == GuiThread;
    if (ours) {
      ++Calls[I];
      Note(arguments...);
      if (RefusedRow == static_cast<int>(I)) {
        ++RefusedCalls;
        SetLastError(kRefusedError);
        return Failure<Result>(I);
      }
    }
    if constexpr (std::is_void_v<Result>) {
      reinterpret_cast<Result (*)(Arguments...)>(RealFunction[I])(arguments...);
    } else {
      const Result result =
          reinterpret_cast<Result (*)(Arguments...)>(RealFunction[I])(arguments...);
      if (ours) Counted(result, arguments...);
      return result;
    }
  }
  static void* Address() { return reinterpret_cast<void*>(&Call); }

  // What the program asked to show, refused or not.
  static void Note(Arguments... arguments) {
    ((void)arguments, ...);
    if constexpr (I == Row(Id::SetWindowTextA)) {
      const auto [window, text] = std::make_tuple(arguments...);
      (void)window;
      if (text == nullptr) return;
      if (std::strcmp(text, kDisconnected) == 0) AskedDisconnected = true;
      if (std::strcmp(text, kTitleDisconnected) == 0) AskedTitleDisconnected = true;
      if (std::strcmp(text, kConnected) == 0) AskedConnected = true;
      if (std::strcmp(text, kTitleConnected) == 0) AskedTitleConnected = true;
    }
  }
  // What the layer now holds.
  template <class Answer>
  static void Counted(Answer result, Arguments... arguments) {
    ((void)result, ..., (void)arguments);
    if constexpr (I == Row(Id::CreateFontA)) {
      if (result != nullptr) LiveFonts.insert(result);
    } else if constexpr (I == Row(Id::DeleteObject)) {
      const auto object = std::get<0>(std::make_tuple(arguments...));
      if (result != FALSE) LiveFonts.erase(object);
    } else if constexpr (I == Row(Id::GetDC)) {
      if (result != nullptr) ++TakenDcs;
    } else if constexpr (I == Row(Id::ReleaseDC)) {
      if (result == 1) --TakenDcs;
    }
    LiveFontCount = static_cast<int>(LiveFonts.size());
  }
};

void* const kStandIns[] = {
#define RUNCHECK_STAND_IN(library, name) StandIn<Row(Id::name), decltype(&::name)>::Address(),
#define RUNCHECK_LATE_STAND_IN(library, name, since, type) StandIn<Row(Id::name), type>::Address(),
    PARKANCHOR_IMPORTED_CALLS(RUNCHECK_STAND_IN) PARKANCHOR_LATE_BOUND(RUNCHECK_LATE_STAND_IN)
#undef RUNCHECK_STAND_IN
#undef RUNCHECK_LATE_STAND_IN
};

void* CountingResolver(const char* library, const char* name) {
  void* real = SystemCalls::Default(library, name);
  for (std::size_t i = 0; i < kRows; ++i) {
    if (std::strcmp(kRowNames[i], name) != 0) continue;
    // A late row the system lacks stays missing; a row not wrapped is the system's.
    if (real == nullptr || kStandIns[i] == nullptr) return real;
    RealFunction[i] = real;
    return kStandIns[i];
  }
  return real;
}

// --- The watcher --------------------------------------------------------------------------------

int Failures = 0;

void Say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::putchar('\n');
  std::fflush(stdout);
}

void Check(bool passed, const std::string& what) {
  if (!passed) ++Failures;
  Say("%s %s", passed ? "ok" : "FAIL", what.c_str());
}

HWND Form() { return FindWindowA("TParkanchorForm", nullptr); }
HWND AppWindow() { return FindWindowA("TParkanchorApplication", nullptr); }
HWND StatusLabel() {
  HWND form = Form();
  return form != nullptr ? FindWindowExA(form, nullptr, "Static", nullptr) : nullptr;
}

// The window's text, read without a message to the program's thread (which may be in an exchange).
std::string ShownText(HWND window) {
  wchar_t text[256] = {};
  if (window == nullptr) return "(none)";
  InternalGetWindowText(window, text, static_cast<int>(std::size(text)));
  char narrow[256] = {};
  WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
  return narrow;
}

bool LabelSized() {
  RECT r{};
  HWND label = StatusLabel();
  return label != nullptr && GetWindowRect(label, &r) && r.right > r.left && r.bottom > r.top;
}

struct Shown {
  std::string label;
  std::string title;
  bool sized;
};
Shown ShownNow() { return {ShownText(StatusLabel()), ShownText(AppWindow()), LabelSized()}; }
bool ShowsConnected() {
  const Shown s = ShownNow();
  return s.label == kConnected && s.title == kTitleConnected && s.sized;
}

int WindowsOfThisProcess() {
  struct Count {
    static BOOL CALLBACK Child(HWND, LPARAM lParam) {
      ++*reinterpret_cast<int*>(lParam);
      return TRUE;
    }
    static BOOL CALLBACK Top(HWND window, LPARAM lParam) {
      DWORD pid = 0;
      GetWindowThreadProcessId(window, &pid);
      if (pid != GetCurrentProcessId()) return TRUE;
      ++*reinterpret_cast<int*>(lParam);
      EnumChildWindows(window, Child, lParam);
      return TRUE;
    }
  };
  int count = 0;
  EnumWindows(Count::Top, reinterpret_cast<LPARAM>(&count));
  return count;
}

struct Handles {
  DWORD kernel;
  int fonts;
  int dcs;
  int windows;
  bool operator==(const Handles&) const = default;
};
// The process's kernel handles, from the system's list of every process's handles (Wine's
// GetProcessHandleCount answers 0).
struct SystemHandle {
  void* object;
  ULONG_PTR processId;
  ULONG_PTR handle;
  ULONG access;
  USHORT backTrace;
  USHORT typeIndex;
  ULONG attributes;
  ULONG reserved;
};
struct SystemHandles {
  ULONG_PTR count;
  ULONG_PTR reserved;
  SystemHandle entries[1];
};
constexpr ULONG kExtendedHandleInformation = 64;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

DWORD KernelHandles() {
  using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return 0;
  static std::string buffer(1 << 16, '\0');
  for (;;) {
    ULONG needed = 0;
    const LONG status = query(kExtendedHandleInformation, buffer.data(),
                              static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
      continue;
    }
    if (status < 0) return 0;
    break;
  }
  const auto* list = reinterpret_cast<const SystemHandles*>(buffer.data());
  DWORD mine = 0;
  for (ULONG_PTR i = 0; i < list->count; ++i)
    if (list->entries[i].processId == GetCurrentProcessId()) ++mine;
  return mine;
}

Handles HandlesNow() {
  const DWORD kernel = KernelHandles();
  return {kernel, LiveFontCount.load(), TakenDcs.load(), WindowsOfThisProcess()};
}
std::string Text(const Handles& h) {
  return "kernel " + std::to_string(h.kernel) + ", fonts " + std::to_string(h.fonts) + ", dcs " +
         std::to_string(h.dcs) + ", windows " + std::to_string(h.windows);
}

// A box of this process (none is expected): its text, and it is closed so that polling goes on.
std::string Boxes;
void CloseBoxes() {
  EnumWindows(
      [](HWND window, LPARAM) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid != GetCurrentProcessId() || ClassOf(window) != "#32770" || !IsWindowVisible(window))
          return TRUE;
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT))
          if (_stricmp(ClassOf(child).c_str(), "Static") == 0 && !TextOf(child).empty()) {
            Boxes += '[';
            Boxes += TextOf(child);
            Boxes += ']';
          }
        PostMessageA(window, WM_COMMAND, IDOK, 0);
        return TRUE;
      },
      0);
}

int NextDpi = 120;

// A change of resolution as the system announces it, with the window's own rectangle suggested.
void ChangeResolution() {
  HWND form = Form();
  RECT rect{};
  GetWindowRect(form, &rect);
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(form, WM_DPICHANGED, MAKEWPARAM(NextDpi, NextDpi),
                      reinterpret_cast<LPARAM>(&rect), SMTO_NORMAL, 10000, &answer);
  NextDpi = NextDpi == 120 ? 96 : 120;
}

// One round: `refused` is refused (-1: nothing) from the change of resolution until the lost link
// has been shown. Returns false when the program never showed the connection again.
bool Round(int refused, const Case* c) {
  const std::string name = refused < 0 ? "nothing" : kRowNames[refused];
  if (!WaitFor(kChangeWaitMs, ShowsConnected)) {
    Check(false, name + " refused: the connection shown before the round");
    return false;
  }
  // Counted once two readings a fifth of a second apart agree: the link's handles come and go as
  // it is opened, which is just before the connection shows.
  Handles before = HandlesNow();
  WaitFor(kHandlesWaitMs, [&before] {
    Sleep(200);
    const Handles now = HandlesNow();
    return std::exchange(before, now) == now;
  });
  AskedDisconnected = false;
  AskedTitleDisconnected = false;
  Boxes.clear();
  RefusedCalls = 0;
  RefusedRow = refused;
  ChangeResolution();
  Say("bridge answer0 6");
  WaitFor(kRefusedAtMostMs, [] { return AskedDisconnected && AskedTitleDisconnected; });
  RefusedRow = -1;
  const long refusedCalls = RefusedCalls;
  // The lost link shown (where the refusal kept the program from showing it at once, now).
  WaitFor(kChangeWaitMs, [] {
    CloseBoxes();
    return AskedDisconnected && AskedTitleDisconnected;
  });
  const Shown during = ShownNow();
  AskedConnected = false;
  AskedTitleConnected = false;
  // The next change: the link back, shown (a refused text may still show the connection).
  const bool back = WaitFor(kChangeWaitMs, [] {
    CloseBoxes();
    return AskedConnected && AskedTitleConnected && ShowsConnected();
  });
  const Shown after = ShownNow();
  Handles left = HandlesNow();
  Handles expected = before;
  if (c != nullptr) {
    expected.fonts += c->keptFonts;
    expected.dcs += c->keptDcs;
  }
  WaitFor(kHandlesWaitMs, [&left, &expected] { return (left = HandlesNow()) == expected; });

  if (c == nullptr) return back;
  Check(refusedCalls > 0, name + " refused: " + std::to_string(refusedCalls) + " calls refused");
  const bool labelStale = c->label == Label::Stale;
  const bool titleStale = c->title == Title::Stale;
  const bool unsized = c->sized == Sized::No;
  Check(during.label == (labelStale ? kConnected : kDisconnected) &&
            during.title == (titleStale ? kTitleConnected : kTitleDisconnected) &&
            during.sized == !unsized,
        name + " refused, while the link is lost: \"" + during.label + "\", title \"" +
            during.title + "\", " + (during.sized ? "sized" : "no size") + " (" + c->effect + ")");
  Check(Boxes.empty(), name + " refused: no message box" + (Boxes.empty() ? "" : ": " + Boxes));
  Check(back, name + " refused, after the link is back: \"" + after.label + "\", title \"" +
                  after.title + "\", " + (after.sized ? "sized" : "no size"));
  Check(before.kernel > 0 && left == expected, name + " refused: handles before " + Text(before) +
                                                   ", after " + Text(left) + ", expected " +
                                                   Text(expected));
  return back;
}

DWORD WINAPI Watch(void*) {
  if (!WaitFor(kConnectWaitMs, ShowsConnected)) {
    Check(false, "the program showed the connection within a minute");
  } else {
    // Which rows the running program calls, on a round with nothing refused.
    for (auto& calls : Calls) calls = 0;
    Round(-1, nullptr);
    std::string used;
    std::string unlisted;
    for (std::size_t i = 0; i < kRows; ++i) {
      if (Calls[i] == 0) continue;
      used += std::string(used.empty() ? "" : " ") + kRowNames[i];
      bool listed = false;
      for (const Case& c : kCases) listed = listed || Row(c.row) == i;
      if (!listed) unlisted += std::string(" ") + kRowNames[i];
    }
    Say("used: %s", used.c_str());
    Check(unlisted.empty(), "every row the running program calls is in the table" +
                                (unlisted.empty() ? "" : ", but not:" + unlisted));
    std::string unused;
    for (const Case& c : kCases)
      if (Calls[Row(c.row)] == 0) unused += std::string(" ") + kRowNames[Row(c.row)];
    Check(unused.empty(), "every row in the table is called by the running program" +
                              (unused.empty() ? "" : ", but not:" + unused));
    for (const Case& c : kCases) {
      if (NeverRefused(c.row)) {
        Say("not refused: %s (%s)", kRowNames[Row(c.row)], c.effect);
        continue;
      }
      if (!Round(static_cast<int>(Row(c.row)), &c)) break;
    }
  }
  if (HWND form = Form()) PostMessageA(form, WM_CLOSE, 0, 0);
  return 0;
}

// --- The close ----------------------------------------------------------------------------------

int CloseRefused = -1;
std::atomic<bool> EntryReturned{false};

DWORD WINAPI WatchClose(void*) {
  if (!WaitFor(kConnectWaitMs, ShowsConnected)) {
    Check(false, "the program showed the connection within a minute");
  } else {
    for (auto& calls : Calls) calls = 0;
    RefusedCalls = 0;
    RefusedRow = CloseRefused;
    PostMessageA(Form(), WM_CLOSE, 0, 0);
  }
  // A refused dispatch drops the close request: it is asked again, as a user would, once the
  // refusal has had its say.
  bool again = false;
  WaitFor(kChangeWaitMs, [&again] {
    CloseBoxes();
    if (!again && RefusedCalls > 0 && CloseRefused == static_cast<int>(Row(Id::DispatchMessageA))) {
      again = true;
      RefusedRow = -1;
      if (HWND form = Form()) PostMessageA(form, WM_CLOSE, 0, 0);
    }
    return EntryReturned.load();
  });
  if (!EntryReturned) {
    RefusedRow = -1;
    if (HWND form = Form()) PostMessageA(form, WM_CLOSE, 0, 0);
  }
  return 0;
}

// The program's own windows: its top-level ones and their children.
int ProgramWindows() {
  int count = 0;
  for (const char* name : {"TParkanchorApplication", "TParkanchorForm"})
    for (HWND w = FindWindowExA(nullptr, nullptr, name, nullptr); w != nullptr;
         w = FindWindowExA(nullptr, w, name, nullptr)) {
      ++count;
      EnumChildWindows(
          w, [](HWND, LPARAM counted) -> BOOL { return ++*reinterpret_cast<int*>(counted), TRUE; },
          reinterpret_cast<LPARAM>(&count));
    }
  return count;
}

int Close(const char* row) {
  const bool none = std::strcmp(row, "none") == 0;
  const CloseCase* c = nullptr;
  for (const CloseCase& k : kCloseCases)
    if (std::strcmp(kRowNames[Row(k.row)], row) == 0) c = &k;
  if (!none && (c == nullptr || NeverRefused(c->row))) {
    std::fprintf(stderr, "runcheck: %s is not a refused row of the close table\n", row);
    return 2;
  }
  CloseRefused = none ? -1 : static_cast<int>(Row(c->row));
  HANDLE watcher = CreateThread(nullptr, 0, WatchClose, nullptr, 0, nullptr);
  if (watcher == nullptr) return 2;
  const int code = RunParkanchor();
  RefusedRow = -1;
  EntryReturned = true;
  const int left = ProgramWindows();
  WaitForSingleObject(watcher, INFINITE);
  CloseHandle(watcher);
  const std::string name = none ? "nothing" : row;
  if (none) {
    std::string used;
    std::string unlisted;
    std::string refusable;
    for (std::size_t i = 0; i < kRows; ++i) {
      if (Calls[i] == 0) continue;
      used += std::string(" ") + kRowNames[i];
      bool listed = false;
      for (const CloseCase& k : kCloseCases) listed = listed || Row(k.row) == i;
      if (!listed) unlisted += std::string(" ") + kRowNames[i];
    }
    Say("close used:%s", used.c_str());
    Check(unlisted.empty(), "every row the close calls is in the close table" +
                                (unlisted.empty() ? "" : ", but not:" + unlisted));
    std::string unused;
    for (const CloseCase& k : kCloseCases) {
      if (Calls[Row(k.row)] == 0) unused += std::string(" ") + kRowNames[Row(k.row)];
      if (NeverRefused(k.row))
        Say("not refused at the close: %s (%s)", kRowNames[Row(k.row)], k.effect);
      else
        refusable += std::string(" ") + kRowNames[Row(k.row)];
    }
    Check(unused.empty(), "every row in the close table is called by the close" +
                              (unused.empty() ? "" : ", but not:" + unused));
    Say("close rows:%s", refusable.c_str());
  } else {
    Check(RefusedCalls > 0, name + " refused at the close: " + std::to_string(RefusedCalls.load()) +
                                " calls refused");
  }
  Check(code == 0, name + " refused at the close: exit code " + std::to_string(code));
  Check(Boxes.empty(),
        name + " refused at the close: no message box" + (Boxes.empty() ? "" : ": " + Boxes));
  const int expected = c != nullptr ? c->windowsLeft : 0;
  Check(left == expected, name + " refused at the close: " + std::to_string(left) +
                              " of the program's windows left once the entry returned, expected " +
                              std::to_string(expected) +
                              (c != nullptr ? std::string(" (") + c->effect + ")" : ""));
  return Failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  GuiThread = GetCurrentThreadId();
  SystemCalls::SearchSystemFolderOnly();
  SystemCalls::SetResolver(&CountingResolver);
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) return Close(argv[2]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: runcheck [close ROW|none]\n");
    return 2;
  }
  HANDLE watcher = CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr);
  if (watcher == nullptr) return 2;
  const int code = RunParkanchor();
  WaitForSingleObject(watcher, INFINITE);
  CloseHandle(watcher);
  Check(code == 0, "the program ended with " + std::to_string(code) + " when closed");
  return Failures == 0 ? 0 : 1;
}
