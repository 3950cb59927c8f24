// faultkit: the fault scripts' view of parkanchor from another process, and the one fault the
// bridge cannot make (a block name taken before the client asks for it). Output is one line per
// fact, `key=value` words, flushed at once for the scripts that follow it.
//
//   faultkit watch CAPTION SECONDS   follow the window for SECONDS: a line for every change of its
//                                    status or title, for every dialog box its process opens, and
//                                    when the window goes. Texts are read with GetWindowTextA,
//                                    which another process answers from the system's copy, so a
//                                    window blocked in an exchange cannot hide a status change.
//   faultkit squat NAME SECONDS      create the named block first and fill it with a pattern; hold
//                                    it until a line on stdin (or SECONDS), then say whether the
//                                    pattern is still intact.
//   faultkit atoms PREFIX FROM TO    which global atoms PREFIX<k> exist, k from FROM to TO, k in
//                                    upper-case hex as the block names carry it.
//   faultkit usage PID               handles and memory of another process.
//   faultkit soak N                  N times open the link, make one poll-sized exchange and close
//                                    it, through the product's link code, against a running
//                                    bridge; then the handles, atoms, blocks and memory before and
//                                    after.
//   faultkit freeze-on-write CAPTION SECONDS
//                                    a hang that begins with a write-back, which the bridge's hang
//                                    fault cannot aim at (the write-back follows its reading
//                                    within a millisecond): watch the program's block until a
//                                    batch of writes is queued in it and suspend the bridge's
//                                    thread at once, so that it answers nothing from then on; time
//                                    from there to the program queuing its next reading and to the
//                                    status line reading "disconnected from FS", then let the
//                                    bridge go (after SECONDS at most). The first time tells
//                                    whether the freeze came in time: about 19 s when the
//                                    write-back hung, a tick when it had been answered already.
//
// Handles are counted twice: GetProcessHandleCount, and the process's entries in the system's
// handle list, since some Wine versions answer the former with 0.
//
// Exit code 0, 1 when the window never appeared or a call failed, 2 on bad usage.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// These build on <windows.h>.
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "hold/tick_reads.h"
#include "link/area_format.h"
#include "link/link_state.h"
#include "link/offsets.h"
#include "tests/e2e/window_text.h"

namespace {

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

HWND FindStatic(HWND parent) {
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT))
    if (_stricmp(ClassOf(child).c_str(), "Static") == 0) return child;
  return nullptr;
}

// Every visible text of a dialog, its caption first: what a user would read in an error box.
std::string DialogText(HWND dialog) {
  std::string all = TextOf(dialog);
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const std::string text = TextOf(child);
    if (!text.empty()) all += " | " + text;
  }
  return all;
}

struct DialogSearch {
  DWORD pid;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<DialogSearch*>(context);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->pid && ClassOf(window) == "#32770") search->found.push_back(window);
  return TRUE;
}

int Watch(const char* caption, DWORD seconds) {
  const DWORD start = GetTickCount();
  const auto elapsed = [start] { return static_cast<unsigned long>(GetTickCount() - start); };
  const auto over = [&] { return elapsed() >= seconds * 1000ul; };

  HWND window = nullptr;
  while ((window = FindWindowA(nullptr, caption)) == nullptr) {
    if (over()) {
      Say("t=%lu nowindow", elapsed());
      return 1;
    }
    Sleep(20);
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  Say("t=%lu pid=%lu", elapsed(), static_cast<unsigned long>(pid));

  std::string status = "\x01", title = "\x01";  // never a real text: the first read is reported
  std::vector<HWND> reported;
  // Every call here is a round trip through the Wine server, and this runs beside the tests it
  // serves for minutes: the label and the owner are looked up again only when gone, and the error
  // boxes (which stay until someone closes them) are looked for every fifth round.
  HWND label = nullptr, owner = nullptr;
  for (unsigned round = 0; !over(); ++round) {
    if (!IsWindow(window)) {
      Say("t=%lu gone", elapsed());
      return 0;
    }
    if (label == nullptr || !IsWindow(label)) label = FindStatic(window);
    if (owner == nullptr || !IsWindow(owner)) owner = GetWindow(window, GW_OWNER);
    const std::string nowStatus = label != nullptr ? TextOf(label) : std::string();
    const std::string nowTitle = owner != nullptr ? TextOf(owner) : std::string();
    if (nowStatus != status) Say("t=%lu status=%s", elapsed(), (status = nowStatus).c_str());
    if (nowTitle != title) Say("t=%lu title=%s", elapsed(), (title = nowTitle).c_str());

    DialogSearch search{pid, {}};
    if (round % 5 == 0) EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
    for (HWND dialog : search.found) {
      // Reported once shown, when its texts are in place.
      if (!IsWindowVisible(dialog)) continue;
      bool seen = false;
      for (HWND r : reported) seen = seen || r == dialog;
      if (seen) continue;
      reported.push_back(dialog);
      Say("t=%lu box=%s", elapsed(), DialogText(dialog).c_str());
    }
    Sleep(20);
  }
  Say("t=%lu end", elapsed());
  return 0;
}

// Ends the process when the wait is over, so a script that forgets to release never hangs.
DWORD WINAPI Deadline(void* seconds) {
  Sleep(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(seconds)) * 1000);
  Say("squat deadline");
  ExitProcess(1);
}

constexpr DWORD kBlockSize = 0x8000;
std::uint8_t Pattern(DWORD i) { return static_cast<std::uint8_t>(0x5A ^ (i * 7)); }

int Squat(const char* name, DWORD seconds) {
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize, name);
  const DWORD error = GetLastError();
  if (mapping == nullptr) {
    Say("squat fail error=%lu", static_cast<unsigned long>(error));
    return 1;
  }
  auto* view = static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  if (view == nullptr) {
    Say("squat fail view error=%lu", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  for (DWORD i = 0; i < kBlockSize; ++i) view[i] = Pattern(i);
  HANDLE deadline = CreateThread(nullptr, 0, Deadline,
                                 reinterpret_cast<void*>(std::uintptr_t{seconds}), 0, nullptr);
  if (deadline != nullptr) CloseHandle(deadline);
  Say("squat ok name=%s existed=%d", name, error == ERROR_ALREADY_EXISTS ? 1 : 0);

  char line[64];
  DWORD got = 0;
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), line, sizeof line, &got, nullptr);
  DWORD changed = 0;
  for (DWORD i = 0; i < kBlockSize; ++i) changed += view[i] != Pattern(i);
  Say("squat released intact=%d changed_bytes=%lu", changed == 0 ? 1 : 0,
      static_cast<unsigned long>(changed));
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return 0;
}

int Atoms(const char* prefix, unsigned long from, unsigned long to) {
  std::string found;
  unsigned long count = 0;
  for (unsigned long k = from; k <= to; ++k) {
    char name[256];
    std::snprintf(name, sizeof name, "%s%lX", prefix, k);
    if (GlobalFindAtomA(name) != 0) {
      ++count;
      found += std::string(found.empty() ? "" : ",") + name;
    }
  }
  Say("atoms checked=%lu found=%lu names=%s", to >= from ? to - from + 1 : 0, count,
      found.empty() ? "-" : found.c_str());
  return 0;
}

// --- What a process holds ------------------------------------------------------------------------

// The system's handle list, one entry per handle of every process.
struct HandleEntry {
  ULONG pid;
  BYTE type;
  BYTE flags;
  USHORT handle;
  PVOID object;
  ACCESS_MASK access;
};
struct HandleList {
  ULONG count;
  HandleEntry entries[1];
};
constexpr ULONG kSystemHandleInformation = 16;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

// Entries of `pid` in the system's handle list; -1 when the list cannot be had.
long ListedHandles(DWORD pid) {
  using Query = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  std::vector<char> buffer(1 << 20);
  NTSTATUS status;
  ULONG needed = 0;
  while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                         &needed)) == kInfoLengthMismatch)
    buffer.resize(buffer.size() * 2);
  if (status != 0) return -1;
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  long count = 0;
  for (ULONG i = 0; i < list->count; ++i) count += list->entries[i].pid == pid;
  return count;
}

struct Holdings {
  DWORD handles = 0;        // GetProcessHandleCount
  long listedHandles = 0;   // entries in the system's handle list
  unsigned long views = 0;  // mapped views of sections, such as the link's block
  unsigned long long mappedKb = 0, pagefileKb = 0, workingSetKb = 0;
};

Holdings Measure(HANDLE process, DWORD pid) {
  Holdings h;
  GetProcessHandleCount(process, &h.handles);
  h.listedHandles = ListedHandles(pid);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(process, &memory, sizeof memory)) {
    h.pagefileKb = memory.PagefileUsage / 1024;
    h.workingSetKb = memory.WorkingSetSize / 1024;
  }
  // A view is one allocation of type MEM_MAPPED, possibly split into several regions.
  MEMORY_BASIC_INFORMATION region{};
  const char* at = nullptr;
  const void* lastBase = nullptr;
  while (VirtualQueryEx(process, at, &region, sizeof region) == sizeof region) {
    if (region.State != MEM_FREE && region.Type == MEM_MAPPED) {
      h.mappedKb += region.RegionSize / 1024;
      if (region.AllocationBase != lastBase) ++h.views;
      lastBase = region.AllocationBase;
    }
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return h;
}

std::string Figures(const Holdings& before, const Holdings& after) {
  char text[400];
  std::snprintf(text, sizeof text,
                "handles=%lu->%lu handles_listed=%ld->%ld views=%lu->%lu mapped_kb=%llu->%llu "
                "pagefile_kb=%llu->%llu workingset_kb=%llu->%llu",
                static_cast<unsigned long>(before.handles),
                static_cast<unsigned long>(after.handles), before.listedHandles,
                after.listedHandles, before.views, after.views, before.mappedKb, after.mappedKb,
                before.pagefileKb, after.pagefileKb, before.workingSetKb, after.workingSetKb);
  return text;
}

int Usage(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (process == nullptr) {
    Say("usage fail error=%lu", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  const Holdings h = Measure(process, pid);
  CloseHandle(process);
  Say("usage handles=%lu handles_listed=%ld views=%lu mapped_kb=%llu pagefile_kb=%llu "
      "workingset_kb=%llu",
      static_cast<unsigned long>(h.handles), h.listedHandles, h.views, h.mappedKb, h.pagefileKb,
      h.workingSetKb);
  return 0;
}

// --- Soak ----------------------------------------------------------------------------------------

// The Win32 pass-through with the handshake's pauses skipped: they only wait, and without them a
// thousand cycles take seconds instead of minutes. Every call that takes or gives back a resource
// goes through.
class NoPauseServices final : public ForwardingServices {
 public:
  using ForwardingServices::ForwardingServices;
  void Pause(std::uint32_t) override {}
};

int Soak(unsigned long count) {
  NoPauseServices services(SystemLinkServices());
  TLinkState link;
  link.UseLinkServices(services);
  std::uint8_t values[std::size(TickReads)][8];
  unsigned long opened = 0, exchanged = 0, partial = 0, atomsLeft = 0, blocksLeft = 0;
  LinkResult firstFailure = LinkOk;
  // After each close neither the block's name as an atom nor the block itself may be left.
  const auto cycle = [&] {
    LinkResult result = LinkOk;
    bool ok = link.LinkOpen(0, result);
    if (ok) {
      ++opened;
      for (std::size_t k = 0; k < std::size(TickReads); ++k)
        link.LinkRead(TickReads[k].offset, TickReads[k].size, values[k], result);
      // Only a reply that reached every read counts: one that stopped early is still a success of
      // LinkProcess, and its values behind the stop are the zeros queued.
      const ExchangeOutcome exchange = link.LinkProcess(result);
      ok = exchange.Answered();
      exchanged += exchange.Whole();
      partial += exchange.Cut();
    }
    if (!ok && firstFailure == LinkOk) firstFailure = result;
    link.LinkClose();
    char name[LinkNames::MappingNameSize];
    FormatMappingName(name, GetCurrentProcessId(), MappingCounter);
    atomsLeft += GlobalFindAtomA(name) != 0;
    if (HANDLE block = OpenFileMappingA(FILE_MAP_READ, FALSE, name)) {
      ++blocksLeft;
      CloseHandle(block);
    }
  };
  // One cycle first: what the system sets up on first use is not growth.
  cycle();
  opened = exchanged = partial = atomsLeft = blocksLeft = 0;
  firstFailure = LinkOk;

  const HANDLE self = GetCurrentProcess();
  const DWORD pid = GetCurrentProcessId();
  const Holdings before = Measure(self, pid);
  const DWORD start = GetTickCount();
  long maxListed = before.listedHandles;
  for (unsigned long i = 0; i < count; ++i) {
    cycle();
    if (i % 100 == 99) maxListed = std::max(maxListed, ListedHandles(pid));
  }
  const DWORD took = GetTickCount() - start;
  const Holdings after = Measure(self, pid);
  Say("soak n=%lu opened=%lu exchanged=%lu partial=%lu first_fail=%u atoms_left=%lu "
      "blocks_left=%lu counter=%lu handles_listed_max=%ld %s ms=%lu",
      count, opened, exchanged, partial, static_cast<unsigned>(firstFailure), atomsLeft, blocksLeft,
      static_cast<unsigned long>(MappingCounter), maxListed, Figures(before, after).c_str(),
      static_cast<unsigned long>(took));
  return 0;
}

// The program's newest block: the highest counter whose atom exists for its process id.
bool NewestBlockName(DWORD pid, char (&name)[LinkNames::MappingNameSize]) {
  bool found = false;
  for (std::uint32_t counter = 1; counter <= 4096; ++counter) {
    char candidate[LinkNames::MappingNameSize];
    FormatMappingName(candidate, pid, counter);
    if (GlobalFindAtomA(candidate) != 0) {
      std::memcpy(name, candidate, sizeof name);
      found = true;
    }
  }
  return found;
}

int FreezeOnWrite(const char* caption, DWORD seconds) {
  HWND window = FindWindowA(nullptr, caption);
  HWND bridge = FindWindowA(LinkNames::ServerClass, nullptr);
  HWND label = window != nullptr ? FindStatic(window) : nullptr;
  if (window == nullptr || bridge == nullptr || label == nullptr) {
    Say("freeze fail window=%d bridge=%d label=%d", window != nullptr, bridge != nullptr,
        label != nullptr);
    return 1;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  const DWORD bridgeThread = GetWindowThreadProcessId(bridge, nullptr);
  char name[LinkNames::MappingNameSize];
  if (!NewestBlockName(pid, name)) {
    Say("freeze fail no block for pid %lu", static_cast<unsigned long>(pid));
    return 1;
  }
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  const void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, bridgeThread);
  if (view == nullptr || thread == nullptr) {
    Say("freeze fail view=%d thread=%d error=%lu", view != nullptr, thread != nullptr,
        static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  Say("freeze watching block=%s", name);

  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  const auto msSince = [&](const LARGE_INTEGER& from) {
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - from.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
  };
  // A batch that begins with a write record is a write-back: reads always come first otherwise.
  // Spin, no sleep: the bridge must be stopped before it gets to the message.
  const auto* firstId = static_cast<const volatile std::uint32_t*>(view);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  QueryPerformanceCounter(&start);
  while (*firstId != Area::IdWrite) {
    if (msSince(start) > 10000.0) {
      Say("freeze fail no write-back within 10 s");
      return 1;
    }
  }
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
    Say("freeze fail SuspendThread error=%lu", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  QueryPerformanceCounter(&start);
  Say("frozen on a write-back");

  // Whether the freeze came before the bridge had answered the write-back shows in the block: the
  // program queues its next reading there only once it has given up on a hung write-back (after
  // its nine attempts), but within a tick if the write-back was answered.
  double nextReading = -1, disconnected = -1;
  while (disconnected < 0 && msSince(start) < seconds * 1000.0) {
    if (nextReading < 0 && *firstId == Area::IdRead) {
      nextReading = msSince(start);
      Say("next_reading_ms=%.0f", nextReading);
    }
    if (TextOf(label) == "disconnected from FS") {
      disconnected = msSince(start);
      Say("disconnected_ms=%.0f", disconnected);
    }
    Sleep(1);
  }
  ResumeThread(thread);
  Say("thawed after %.0f ms", msSince(start));
  CloseHandle(thread);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return disconnected < 0 ? 1 : 0;
}

int PrintUsage() {
  std::fprintf(stderr,
               "usage: faultkit watch CAPTION SECONDS\n"
               "       faultkit squat NAME SECONDS\n"
               "       faultkit atoms PREFIX FROM TO\n"
               "       faultkit usage PID\n"
               "       faultkit soak N\n"
               "       faultkit freeze-on-write CAPTION SECONDS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Lines end in "\n" alone: they are read through pipes on the Unix side of Wine.
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 2) return PrintUsage();
  const std::string command = argv[1];
  if (command == "watch" && argc == 4) return Watch(argv[2], std::strtoul(argv[3], nullptr, 10));
  if (command == "squat" && argc == 4) return Squat(argv[2], std::strtoul(argv[3], nullptr, 10));
  if (command == "atoms" && argc == 5)
    return Atoms(argv[2], std::strtoul(argv[3], nullptr, 0), std::strtoul(argv[4], nullptr, 0));
  if (command == "usage" && argc == 3) return Usage(std::strtoul(argv[2], nullptr, 10));
  if (command == "soak" && argc == 3) return Soak(std::strtoul(argv[2], nullptr, 10));
  if (command == "freeze-on-write" && argc == 4)
    return FreezeOnWrite(argv[2], std::strtoul(argv[3], nullptr, 10));
  return PrintUsage();
}
