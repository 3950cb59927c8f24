// simbridge: the Win32 half of the stand-in bridge. It owns the server window, opens the client's
// shared block for each exchange message, reads commands from standard input, and keeps the clock;
// everything else happens in the portable Bridge.
//
// One thread runs the window and the bridge. Standard input is read on a second thread, since a
// blocking read cannot share the message loop; its lines are handed over under a lock.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "tools/simbridge/bridge.h"
#include "tools/simbridge/options.h"
#include "tools/simbridge/request_layout.h"
#include "tools/simbridge/script.h"

namespace {

LARGE_INTEGER StartCount;
LARGE_INTEGER Frequency;
Bridge* ActiveBridge = nullptr;
std::string ClassName;
UINT ProtocolMessage = 0;
HWND ServerWindow = nullptr;

double Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart - StartCount.QuadPart) /
         static_cast<double>(Frequency.QuadPart);
}

// Read through a pipe by the tests: one line, flushed at once.
void Print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Win32Error(const char* call, DWORD code) {
  return std::string(call) + " failed, error " + std::to_string(code);
}

struct InputQueue {
  CRITICAL_SECTION Lock;
  std::deque<std::string> Lines;
  HANDLE Ready = nullptr;  // set when a line arrives
} Input;

// ReadFile, not the C runtime: a thread blocked inside fgets would hold the stream's lock when the
// process exits.
DWORD WINAPI ReadInput(void*) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char buffer[256];
  DWORD got = 0;
  while (in != nullptr && in != INVALID_HANDLE_VALUE &&
         ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      EnterCriticalSection(&Input.Lock);
      Input.Lines.push_back(pending.substr(0, end));
      LeaveCriticalSection(&Input.Lock);
      pending.erase(0, end + 1);
      SetEvent(Input.Ready);
    }
  }
  return 0;  // end of input: the bridge runs on without it
}

bool TakeInput(double now);
bool InputFailed = false;  // a bad command: the main loop ends with exit code 2

// Whether a message sent by another thread or process waits in this thread's queue.
bool SentMessageWaiting() { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; }

// Hold the exchange being handled until its sender has given up on it (the hang fault). Commands,
// the aircraft and the trace go on meanwhile; only exchanges wait.
void HoldExchange(double since) {
  while (!ActiveBridge->ReleaseHold(since, SentMessageWaiting(), Now())) {
    MsgWaitForMultipleObjects(1, &Input.Ready, FALSE, 5, 0);
    const double now = Now();
    if (!InputFailed && !TakeInput(now)) InputFailed = true;
    ActiveBridge->Tick(now);
  }
}

// One exchange: the atom carries the name of the client's block. The block is served from a
// private copy, so a client that changes it meanwhile cannot move the walk out of bounds.
LRESULT ServeMessage(WPARAM wParam) {
  const double now = Now();
  char name[256];
  const ATOM atom = static_cast<ATOM>(wParam);
  if (GlobalGetAtomNameA(atom, name, sizeof name) == 0)
    return ActiveBridge->Unreachable(Win32Error("GlobalGetAtomNameA", GetLastError()), now);
  HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
  if (mapping == nullptr)
    return ActiveBridge->Unreachable(Win32Error("OpenFileMappingA", GetLastError()), now);
  // Mapping exactly one block's worth fails on a smaller section instead of reading past it.
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, Request::BlockSize);
  if (view == nullptr) {
    const DWORD error = GetLastError();
    CloseHandle(mapping);
    return ActiveBridge->Unreachable(Win32Error("MapViewOfFile", error), now);
  }

  static std::uint8_t copy[Request::BlockSize];
  std::memcpy(copy, view, sizeof copy);
  if (ActiveBridge->HoldAttempt(copy, name, now)) {
    // Never written back: a sender that gave up may be writing its next batch into the block.
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    HoldExchange(now);
    return 0;
  }
  const std::uint32_t reply = ActiveBridge->Exchange(copy, name, now);
  std::memcpy(view, copy, sizeof copy);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return static_cast<LRESULT>(reply);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The protocol's registered message: serve the client's block.
  if (message == ProtocolMessage && ProtocolMessage != 0) return ServeMessage(wParam);
  // Closed from outside (a task manager, say): end as if told to quit.
  if (message == WM_CLOSE) {
    Command quit;
    quit.kind = CommandKind::Quit;
    ActiveBridge->Execute(quit, Now());
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool CreateServerWindow() {
  // Top-level and never shown: clients find it by class, not by sight.
  ServerWindow = CreateWindowExA(0, ClassName.c_str(), "simbridge", WS_OVERLAPPEDWINDOW,
                                 CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
  return ServerWindow != nullptr;
}

// Follow the vanish fault: the window exists exactly while the bridge wants it.
bool SyncWindow(double now) {
  const bool wanted = ActiveBridge->WindowWanted(now);
  if (wanted && ServerWindow == nullptr) {
    if (!CreateServerWindow()) {
      Print(Win32Error("CreateWindowExA", GetLastError()));
      return false;
    }
    ActiveBridge->Note(now, "window back");
  } else if (!wanted && ServerWindow != nullptr) {
    DestroyWindow(ServerWindow);
    ServerWindow = nullptr;
    ActiveBridge->Note(now, "window gone");
  }
  return true;
}

// Carry out the lines that arrived on standard input. A bad one ends the program, so a test that
// mistypes a command fails at once instead of running on without the fault it asked for.
bool TakeInput(double now) {
  for (;;) {
    std::string line;
    EnterCriticalSection(&Input.Lock);
    const bool any = !Input.Lines.empty();
    if (any) {
      line = std::move(Input.Lines.front());
      Input.Lines.pop_front();
    }
    LeaveCriticalSection(&Input.Lock);
    if (!any) return true;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Command command;
    std::string error;
    if (!ParseCommand(line, command, error)) {
      Print("simbridge: bad command: " + error);
      return false;
    }
    ActiveBridge->Execute(command, now);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Lines end in "\n" alone: they are read through pipes on the Unix side of Wine.
  _setmode(_fileno(stdout), _O_BINARY);
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "simbridge: %s\n\n%s", error.c_str(), SimbridgeUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(SimbridgeUsage, stdout);
    return 0;
  }

  QueryPerformanceFrequency(&Frequency);
  QueryPerformanceCounter(&StartCount);  // set again once the window is up
  Bridge bridge(options, Print);
  ActiveBridge = &bridge;
  ClassName = options.windowClass;

  ProtocolMessage = RegisterWindowMessageA("FsasmLib:IPC");
  if (ProtocolMessage == 0) {
    Print("simbridge: " + Win32Error("RegisterWindowMessageA", GetLastError()));
    return 1;
  }
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = ClassName.c_str();
  if (RegisterClassA(&windowClass) == 0) {
    Print("simbridge: " + Win32Error("RegisterClassA", GetLastError()));
    return 1;
  }
  if (!CreateServerWindow()) {
    Print("simbridge: " + Win32Error("CreateWindowExA", GetLastError()));
    return 1;
  }

  InitializeCriticalSection(&Input.Lock);
  Input.Ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const HANDLE reader = CreateThread(nullptr, 0, ReadInput, nullptr, 0, nullptr);
  if (Input.Ready == nullptr || reader == nullptr) {
    Print("simbridge: " + Win32Error("CreateThread", GetLastError()));
    return 1;
  }
  CloseHandle(reader);

  // The clock starts when clients can find the window: a script's times count from "ready".
  QueryPerformanceCounter(&StartCount);
  char Ready[160];
  std::snprintf(Ready, sizeof Ready,
                "ready: window %s, version 0x%08X, simulator word 0x%08X, creep %g m/s",
                ClassName.c_str(), options.aircraft.bridgeVersion, options.aircraft.simWord,
                options.aircraft.creep);
  bridge.Note(Now(), Ready);
  // A script's steps due at the start are in force before the first exchange is dispatched, so a
  // fault given from the start catches a client's very first exchange.
  bridge.Tick(Now());

  int exitCode = 0;
  while (!bridge.QuitRequested()) {
    // Woken by input, by any message (other processes' sends included) or every 10 ms for the
    // motion and the trace.
    MsgWaitForMultipleObjects(1, &Input.Ready, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    const double now = Now();
    if (InputFailed || !TakeInput(now)) {
      exitCode = 2;
      break;
    }
    bridge.Tick(now);
    if (!SyncWindow(now)) {
      exitCode = 1;
      break;
    }
  }
  if (ServerWindow != nullptr) DestroyWindow(ServerWindow);
  std::fflush(stdout);
  // The input thread may sit in ReadFile; ExitProcess ends it without waiting for a line.
  ExitProcess(static_cast<UINT>(exitCode));
}
