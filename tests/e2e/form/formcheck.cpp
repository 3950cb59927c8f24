// formcheck: the program's own window (TForm1 on the Win32 layer, with the program's manifest),
// driven in-process and read back the way the system and a screen reader see it.
//
//   formcheck dpi [without-newer]   resolution changes 96 -> 144 -> 192 -> 96: right after each,
//                                   before any status changes, the status line at its place and
//                                   size for the new resolution, its text unclipped; then the
//                                   client size, the line's width and font, each status text on
//                                   one line; then 100 changes more with the GDI objects counted
//                                   before and after. With without-newer, the functions of the
//                                   late-bound table that Windows 7 lacks are taken away.
//   formcheck fallback              at the screen's resolution (the script sets 120 and 144): the
//                                   window built with each late-bound function taken away in turn
//                                   and as on Windows 8.1 and Windows 7: window, font and status
//                                   line at the screen's scale, the live-region marking made only
//                                   where the accessibility service can be had.
//   formcheck live                  the program loads what the live-region marking needs itself
//                                   (nothing is loaded for it here), and only once the window is
//                                   shown: the status line is annotated a polite live region
//                                   while it exists; each status change
//                                   raises one live-region event, after its new text is in place;
//                                   over a stretch of steady ticks on a connected link, one.
//   formcheck libraries             each late-bound function asked of the library it lives in
//                                   on Windows (a list of this file's own); each library loaded
//                                   from the system folder only: by name with the system-folder
//                                   flag, and by the folder's full path where the loader refuses
//                                   the flag (Windows 7 without its loader update); the process's
//                                   search limited to the system folder at start.
//
// The stand-in annotation service is put in through the late-bound table's resolver (fallback) or
// by wrapping this program's own GetProcAddress import (live), so that it is reached only through
// the program's own loading; the GDI calls that are counted are wrapped the same way. The window
// layer runs unchanged. Prints one line per check, "ok ..." or "FAIL ...", and exits 0 when all
// passed, 1 otherwise.

// This test reads what Windows 8 and later add (the live-region event); the program it checks is
// built against Windows 7's declarations.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#undef WINVER
#define WINVER 0x0A00
#include <windows.h>
// After windows.h: the accessibility headers build on its types.
#include <oleacc.h>
#include <uiautomationclient.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hold/status.h"
#include "shell/form1.h"
#include "shell/system_calls.h"
#include "tests/support/fake_server.h"

namespace {

// The designed window at 96 pixels per inch, as the description of the program states it.
constexpr int kClientWidth = 297;
constexpr int kClientHeight = 58;
constexpr int kLabelLeft = 8;
constexpr int kLabelTop = 4;
constexpr int kChanges = 100;
constexpr DWORD kEventWaitMs = 10000;

int Failures = 0;

void Check(bool passed, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::printf("%s %s\n", passed ? "ok  " : "FAIL", text);
  std::fflush(stdout);
  if (!passed) ++Failures;
}

// --- Wrapping this program's imports -----------------------------------------------------------

// Puts `replacement` into this program's import slot for dll!function; returns what was there,
// or nullptr when the program does not import it.
void* ReplaceImport(const char* dll, const char* function, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
  for (; import->Name != 0; ++import) {
    if (_stricmp(reinterpret_cast<const char*>(base + import->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      void* original = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return original;
    }
  }
  return nullptr;
}

template <class Function>
Function Wrap(const char* dll, const char* function, Function replacement) {
  return reinterpret_cast<Function>(
      ReplaceImport(dll, function, reinterpret_cast<void*>(replacement)));
}

// GetProcAddress, with the stand-in annotation service in place of the system's in live.
using GetProcAddressFn = FARPROC(WINAPI*)(HMODULE, LPCSTR);
GetProcAddressFn RealGetProcAddress = nullptr;
FARPROC OwnCoCreateInstance = nullptr;
std::vector<std::string> CoCreateAskedFrom;  // the module each request for it named

FARPROC WINAPI TestGetProcAddress(HMODULE module, LPCSTR name) {
  const bool byName = (reinterpret_cast<ULONG_PTR>(name) >> 16) != 0;
  if (byName && OwnCoCreateInstance != nullptr && std::strcmp(name, "CoCreateInstance") == 0) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, sizeof path);
    CoCreateAskedFrom.emplace_back(path);
    return OwnCoCreateInstance;
  }
  return RealGetProcAddress(module, name);
}

// --- The GDI objects the window layer holds -----------------------------------------------------
// Fonts it made and has not deleted, device contexts it got and has not released. Under Wine
// GetGuiResources answers 0 for every process, so these are counted at the imports.

using CreateFontAFn = HFONT(WINAPI*)(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD,
                                     DWORD, DWORD, DWORD, LPCSTR);
using DeleteObjectFn = BOOL(WINAPI*)(HGDIOBJ);
using GetDCFn = HDC(WINAPI*)(HWND);
using ReleaseDCFn = int(WINAPI*)(HWND, HDC);
CreateFontAFn RealCreateFontA = nullptr;
DeleteObjectFn RealDeleteObject = nullptr;
GetDCFn RealGetDC = nullptr;
ReleaseDCFn RealReleaseDC = nullptr;
std::set<HGDIOBJ> LiveFonts;
int LiveDCs = 0;

HFONT WINAPI CountingCreateFontA(int height, int width, int escapement, int orientation, int weight,
                                 DWORD italic, DWORD underline, DWORD strikeOut, DWORD charset,
                                 DWORD precision, DWORD clip, DWORD quality, DWORD pitch,
                                 LPCSTR face) {
  HFONT font = RealCreateFontA(height, width, escapement, orientation, weight, italic, underline,
                               strikeOut, charset, precision, clip, quality, pitch, face);
  if (font != nullptr) LiveFonts.insert(font);
  return font;
}
BOOL WINAPI CountingDeleteObject(HGDIOBJ object) {
  const BOOL deleted = RealDeleteObject(object);
  if (deleted) LiveFonts.erase(object);
  return deleted;
}
HDC WINAPI CountingGetDC(HWND window) {
  HDC dc = RealGetDC(window);
  if (dc != nullptr) ++LiveDCs;
  return dc;
}
int WINAPI CountingReleaseDC(HWND window, HDC dc) {
  const int released = RealReleaseDC(window, dc);
  if (released != 0) --LiveDCs;
  return released;
}

int LayerObjects() { return static_cast<int>(LiveFonts.size()) + LiveDCs; }

DWORD SystemGdiObjects() { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); }

// --- Reading the window ------------------------------------------------------------------------

HWND FormWindow() { return static_cast<HWND>(Form1->Native); }
HWND LabelWindow() { return static_cast<HWND>(Form1->Label11.Native); }

RECT ClientRect(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return r;
}

// The label's rectangle in the form's client coordinates.
RECT LabelRect() {
  RECT r{};
  GetWindowRect(LabelWindow(), &r);
  MapWindowPoints(nullptr, FormWindow(), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

HFONT FontOf(HWND window) {
  return reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
}

// What the system tells a window when it has moved to a monitor of another resolution: the new
// resolution, and a rectangle at the same place with the client scaled by the change and the
// window's frame around it.
void ChangeDpi(int fromDpi, int toDpi) {
  HWND window = FormWindow();
  RECT frame{};
  GetWindowRect(window, &frame);
  const RECT client = ClientRect(window);
  const int frameWidth = (frame.right - frame.left) - client.right;
  const int frameHeight = (frame.bottom - frame.top) - client.bottom;
  RECT suggested{frame.left, frame.top,
                 frame.left + MulDiv(client.right, toDpi, fromDpi) + frameWidth,
                 frame.top + MulDiv(client.bottom, toDpi, fromDpi) + frameHeight};
  SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(toDpi, toDpi),
               reinterpret_cast<LPARAM>(&suggested));
}

// Lets the window paint what the changes asked for.
void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

struct Status {
  const char* Text;
  int State;
};
// Each status the line shows: the first with state 0, which leaves the title alone.
constexpr Status kStatuses[] = {
    {Texts::StatusInitial, 0},
    {Texts::StatusConnected, 1},
    {Texts::StatusDisconnected, -1},
};

std::string ShownStatus() {
  char shown[64] = {};
  GetWindowTextA(LabelWindow(), shown, sizeof shown);
  return shown;
}

// The status line shows `text` on one line, as the user sees it at `dpi`: the control does not
// wrap; it is the size its own font gives the text (the system's measure of one line) at its
// designed place scaled, inside the form's client area; and laid out by the system's text layout
// in that font, the text fits the control in width and height, so that even a wrapping layout at
// that width keeps it on one line.
void CheckOneLine(int dpi, const char* text, const char* when) {
  HWND label = LabelWindow();
  const std::string shown = ShownStatus();
  const LONG style = GetWindowLongA(label, GWL_STYLE);
  const RECT client = ClientRect(label);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, FontOf(label));
  SIZE extent{};
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &extent);
  RECT line{};
  DrawTextA(dc, text, -1, &line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  RECT wrapped{0, 0, client.right, 0};
  DrawTextA(dc, text, -1, &wrapped, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  const RECT place = LabelRect();
  const RECT form = ClientRect(FormWindow());
  const bool noWrapStyle = (style & SS_TYPEMASK) == SS_LEFTNOWORDWRAP;
  const bool sized = client.right == extent.cx && client.bottom == extent.cy;
  const bool placed =
      place.left == MulDiv(kLabelLeft, dpi, 96) && place.top == MulDiv(kLabelTop, dpi, 96);
  const bool fits = line.right <= client.right && line.bottom <= client.bottom;
  const bool oneLine = wrapped.bottom == line.bottom;
  const bool inside =
      place.left >= 0 && place.top >= 0 && place.right <= form.right && place.bottom <= form.bottom;
  Check(shown == text && noWrapStyle && sized && placed && fits && oneLine && inside,
        "%d DPI, %s, \"%s\": shown \"%s\", no-wrap style %d, control %ldx%ld for a text of %ldx%ld "
        "in its font (%ldx%ld laid out, %ld high when wrapped at that width), at %ld,%ld-%ld,%ld "
        "(designed %d,%d) in client %ldx%ld",
        dpi, when, text, shown.c_str(), noWrapStyle ? 1 : 0, client.right, client.bottom, extent.cx,
        extent.cy, line.right, line.bottom, wrapped.bottom, place.left, place.top, place.right,
        place.bottom, MulDiv(kLabelLeft, dpi, 96), MulDiv(kLabelTop, dpi, 96), form.right,
        form.bottom);
}

// The client is the design's scaled to `dpi`, within a pixel.
void CheckClient(int dpi, const char* when) {
  const RECT client = ClientRect(FormWindow());
  const int wantWidth = MulDiv(kClientWidth, dpi, 96);
  const int wantHeight = MulDiv(kClientHeight, dpi, 96);
  Check(std::abs(client.right - wantWidth) <= 1 && std::abs(client.bottom - wantHeight) <= 1,
        "%d DPI, %s: client %ldx%ld, designed %dx%d", dpi, when, client.right, client.bottom,
        wantWidth, wantHeight);
}

// After a change to `dpi`: at once, before any status changes, the status line the user sees is
// placed and sized for the new resolution and unclipped; the client is the design's scaled; the
// status line is in a new font for the resolution, the previous font freed; its width for the
// longest text is the width at 96 DPI scaled, within a tenth; every status fits on one line.
void CheckLayout(int dpi, HFONT previousFont, int widthAt96) {
  const std::string standing = ShownStatus();
  CheckOneLine(dpi, standing.c_str(), "right after the change");
  CheckClient(dpi, "after the change");

  HFONT font = FontOf(FormWindow());
  const bool fresh =
      previousFont == nullptr || (font != previousFont && GetObjectType(previousFont) == 0);
  Check(
      font != nullptr && GetObjectType(font) == OBJ_FONT && FontOf(LabelWindow()) == font && fresh,
      "%d DPI: form and status line share a live font%s", dpi,
      previousFont != nullptr ? "; the previous one is freed" : "");

  for (const Status& status : kStatuses) {
    ShowStatus(status.Text, status.State);
    CheckOneLine(dpi, status.Text, "shown anew");
  }
  // The longest text last: the width compared is that of "disconnected from FS".
  const RECT label = LabelRect();
  const int width = label.right - label.left;
  if (widthAt96 > 0) {
    const double ratio = static_cast<double>(width) / widthAt96 / (dpi / 96.0);
    Check(ratio >= 0.9 && ratio <= 1.1,
          "%d DPI: \"%s\" %d pixels wide, %.2f x its width at 96 DPI (%d) for %.2f x the DPI", dpi,
          Texts::StatusDisconnected, width, static_cast<double>(width) / widthAt96, widthAt96,
          dpi / 96.0);
  }
}

// --- Where each late-bound function lives
// ---------------------------------------------------------

// The library that exports each function on Windows, written down here apart from the table: a
// row that asks another library (one that lacks the export, or a stranger's of that name) fails.
struct Home {
  const char* Name;
  const char* Library;
};
constexpr Home kHomes[] = {
    {"SetDefaultDllDirectories", "kernel32.dll"},
    {"GetDpiForWindow", "user32.dll"},
    {"AdjustWindowRectExForDpi", "user32.dll"},
    {"GetDpiForMonitor", "shcore.dll"},
    {"CoInitializeEx", "ole32.dll"},
    {"CoCreateInstance", "ole32.dll"},
};

const char* HomeOf(const char* name) {
  for (const Home& home : kHomes)
    if (std::strcmp(home.Name, name) == 0) return home.Library;
  return nullptr;
}

// Every function asked of a library it does not live in, "name from library".
std::vector<std::string> AskedElsewhere;

// --- The late-bound table's resolver -------------------------------------------------------------

// The rows of the table that are looked up at run time; the imported ones are not taken away here.
std::vector<SystemCalls::Entry> LateEntries() {
  std::vector<SystemCalls::Entry> late;
  for (const SystemCalls::Entry& entry : SystemCalls::Entries())
    if (entry.Late) late.push_back(entry);
  return late;
}

bool IsLate(const char* name) {
  for (const SystemCalls::Entry& entry : LateEntries())
    if (std::strcmp(entry.Name, name) == 0) return true;
  return false;
}

std::set<std::string> TakenAway;  // answered as missing
std::vector<std::string> Asked;   // every name the window layer asked for
bool StandInService = false;      // CoCreateInstance answered by the stand-in below
HRESULT WINAPI RecordingCoCreateInstance(REFCLSID, IUnknown*, DWORD, REFIID, void**);

void* TestResolver(const char* library, const char* name) {
  if (!IsLate(name)) return SystemCalls::Default(library, name);
  Asked.emplace_back(name);
  const char* home = HomeOf(name);
  if (home == nullptr || _stricmp(home, library) != 0)
    AskedElsewhere.push_back(std::string(name) + " from " + library);
  if (TakenAway.count(name) != 0) return nullptr;
  if (StandInService && std::strcmp(name, "CoCreateInstance") == 0)
    return reinterpret_cast<void*>(&RecordingCoCreateInstance);
  return SystemCalls::Default(library, name);
}

bool WasAsked(const std::string& name) {
  for (const std::string& asked : Asked)
    if (asked == name) return true;
  return false;
}

// Whether the window layer asked for what was taken away, each function when it needs it: the
// monitor's resolution only where the window's own is missing; the library search is the entry's
// and never the window's.
bool AskedForMissing(const std::set<std::string>& takenAway) {
  for (const std::string& name : takenAway) {
    if (name == "SetDefaultDllDirectories") continue;
    if (name == "GetDpiForMonitor" && takenAway.count("GetDpiForWindow") == 0) continue;
    if (!WasAsked(name)) return false;
  }
  return true;
}

int RunDpi(bool withoutNewer) {
  RealCreateFontA = Wrap("gdi32.dll", "CreateFontA", &CountingCreateFontA);
  RealDeleteObject = Wrap("gdi32.dll", "DeleteObject", &CountingDeleteObject);
  RealGetDC = Wrap("user32.dll", "GetDC", &CountingGetDC);
  RealReleaseDC = Wrap("user32.dll", "ReleaseDC", &CountingReleaseDC);
  Check(RealCreateFontA != nullptr && RealDeleteObject != nullptr && RealGetDC != nullptr &&
            RealReleaseDC != nullptr,
        "the GDI calls of the window layer are counted");
  // Without the newer functions: what Windows 7 lacks of the table is taken away.
  std::string takenAway;
  if (withoutNewer) {
    for (const SystemCalls::Entry& entry : LateEntries()) {
      if (entry.Since <= 0x0601) continue;
      TakenAway.insert(entry.Name);
      takenAway += std::string(" ") + entry.Name;
    }
    SystemCalls::SetResolver(&TestResolver);
  }

  TApplication application;
  Application->Initialize();
  Application->CreateForm(Form1);
  ShowWindow(FormWindow(), SW_SHOWNOACTIVATE);
  Pump();

  if (withoutNewer) {
    Check(!TakenAway.empty() && AskedForMissing(TakenAway),
          "the window layer asked for what Windows 7 lacks, and was refused:%s", takenAway.c_str());
  }

  // Laid out at the resolution of the screen it appeared on; the test's screen is set to 96.
  HDC screen = GetDC(nullptr);
  const int screenDpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  Check(screenDpi == 96, "the screen is at %d DPI", screenDpi);
  ShowStatus(Texts::StatusDisconnected, -1);
  const RECT first = LabelRect();
  const int widthAt96 = first.right - first.left;
  CheckLayout(96, nullptr, 0);

  int dpi = 96;
  for (const int next : {144, 192, 96}) {
    HFONT previous = FontOf(FormWindow());
    ChangeDpi(dpi, next);
    dpi = next;
    Pump();
    CheckLayout(dpi, previous, widthAt96);
  }

  const int layerBefore = LayerObjects();
  const DWORD systemBefore = SystemGdiObjects();
  for (int i = 0; i < kChanges; ++i) {
    const int next = dpi == 96 ? 144 : dpi == 144 ? 192 : 96;
    ChangeDpi(dpi, next);
    dpi = next;
    ShowStatus(kStatuses[i % 3].Text, kStatuses[i % 3].State);
    Pump();
  }
  const int layerAfter = LayerObjects();
  const DWORD systemAfter = SystemGdiObjects();
  Check(layerAfter <= layerBefore,
        "GDI objects held by the window layer over %d changes: %d before, %d after (%d fonts, "
        "%d device contexts)",
        kChanges, layerBefore, layerAfter, static_cast<int>(LiveFonts.size()), LiveDCs);
  if (systemBefore == 0 && systemAfter == 0) {
    std::printf(
        "note GetGuiResources(GR_GDIOBJECTS) answers 0 before and after: not counted "
        "here\n");
  } else {
    Check(systemAfter <= systemBefore,
          "GDI objects of the process over %d changes (GetGuiResources): %lu before, %lu after",
          kChanges, static_cast<unsigned long>(systemBefore),
          static_cast<unsigned long>(systemAfter));
  }

  return Failures == 0 ? 0 : 1;
}

// --- Live region -------------------------------------------------------------------------------

// The live-region events seen, each with the text its window held when it arrived.
struct LiveEvent {
  HWND Window;
  LONG Object;
  LONG Child;
  std::string Text;
};
std::vector<LiveEvent> Events;
constexpr LONG kEndMark = 0x7A11;  // the child id of the event that ends a round

void CALLBACK OnLiveRegion(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD,
                           DWORD) {
  char text[64] = {};
  if (window != nullptr) GetWindowTextA(window, text, sizeof text);
  Events.push_back({window, object, child, text});
}

// Runs `action`, then raises an end mark of our own and pumps until it has arrived: the events
// are delivered in order, so every event the action raised has arrived by then. Returns the
// events the action raised; fails when the mark does not arrive in time.
template <class Action>
std::vector<LiveEvent> EventsOf(Action action) {
  Events.clear();
  action();
  NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, FormWindow(), OBJID_CLIENT, kEndMark);
  const DWORD start = GetTickCount();
  for (;;) {
    Pump();
    for (size_t i = 0; i < Events.size(); ++i) {
      if (Events[i].Child == kEndMark && Events[i].Window == FormWindow()) {
        Events.resize(i);
        return Events;
      }
    }
    if (GetTickCount() - start >= kEventWaitMs) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  Check(false, "the end mark of a round did not arrive within %lu ms",
        static_cast<unsigned long>(kEventWaitMs));
  return {};
}

// A stand-in for the system's annotation service: it keeps what it is told.
struct Annotation {
  HWND Window;
  DWORD Object;
  DWORD Child;
  GUID Property;
  VARTYPE Type;
  LONG Value;
};
std::vector<Annotation> Annotations;
std::vector<Annotation> Cleared;

class RecordingPropServices : public IAccPropServices {
 public:
  HRESULT WINAPI QueryInterface(REFIID iid, void** out) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IAccPropServices)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  HRESULT WINAPI SetHwndProp(HWND window, DWORD object, DWORD child, MSAAPROPID property,
                             VARIANT value) override {
    Annotations.push_back({window, object, child, property, value.vt, value.lVal});
    return S_OK;
  }
  HRESULT WINAPI ClearHwndProps(HWND window, DWORD object, DWORD child,
                                const MSAAPROPID* properties, int count) override {
    for (int i = 0; i < count; ++i) Cleared.push_back({window, object, child, properties[i], 0, 0});
    return S_OK;
  }
  // Not used by the window layer.
  HRESULT WINAPI SetPropValue(const BYTE*, DWORD, MSAAPROPID, VARIANT) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI SetPropServer(const BYTE*, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                               AnnoScope) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI ClearProps(const BYTE*, DWORD, const MSAAPROPID*, int) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI SetHwndPropStr(HWND, DWORD, DWORD, MSAAPROPID, LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                   AnnoScope) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE**, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI DecomposeHwndIdentityString(const BYTE*, DWORD, HWND*, DWORD*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                    AnnoScope) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI ClearHmenuProps(HMENU, DWORD, const MSAAPROPID*, int) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI ComposeHmenuIdentityString(HMENU, DWORD, BYTE**, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI DecomposeHmenuIdentityString(const BYTE*, DWORD, HMENU*, DWORD*) override {
    return E_NOTIMPL;
  }
};

// The live setting's value for a polite region: the system's LiveSetting enumeration, which the
// headers of this toolchain do not carry.
constexpr LONG kPolite = 1;

RecordingPropServices Services;
using CoCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
int ServicesAsked = 0;
bool RefuseService = false;  // answers as a system without the service does

// The system's own CoCreateInstance, from ole32 as the window layer loaded it.
CoCreateInstanceFn SystemCoCreateInstance() {
  HMODULE ole32 = GetModuleHandleA("ole32.dll");
  return ole32 == nullptr ? nullptr
                          : reinterpret_cast<CoCreateInstanceFn>(reinterpret_cast<void (*)()>(
                                RealGetProcAddress(ole32, "CoCreateInstance")));
}

HRESULT WINAPI RecordingCoCreateInstance(REFCLSID type, IUnknown* outer, DWORD context, REFIID iid,
                                         void** out) {
  if (IsEqualGUID(type, CLSID_AccPropServices)) {
    ++ServicesAsked;
    if (RefuseService) {
      *out = nullptr;
      return REGDB_E_CLASSNOTREG;
    }
    return Services.QueryInterface(iid, out);
  }
  const CoCreateInstanceFn real = SystemCoCreateInstance();
  return real != nullptr ? real(type, outer, context, iid, out) : E_NOINTERFACE;
}

// Which automation property the system knows `property` as (0: none). Asked of the system's own
// automation library, loaded here only after the program has done its loading.
int SystemPropertyId(const GUID& property) {
  // UiaLookupId(AutomationIdentifierType_Property, guid); the header that declares it does not
  // compile as C++ (a parameter named "new"), so its type and the kind's number are spelled here.
  using LookupIdFn = int(WINAPI*)(int, const GUID*);
  constexpr int kPropertyKind = 0;
  HMODULE automation = LoadLibraryA("uiautomationcore.dll");
  const auto lookUp = automation == nullptr
                          ? nullptr
                          : reinterpret_cast<LookupIdFn>(reinterpret_cast<void (*)()>(
                                RealGetProcAddress(automation, "UiaLookupId")));
  return lookUp != nullptr ? lookUp(kPropertyKind, &property) : 0;
}

bool IsLabelAnnotation(const Annotation& a) {
  return a.Window == LabelWindow() && a.Object == static_cast<DWORD>(OBJID_CLIENT) &&
         a.Child == CHILDID_SELF;
}

// The annotations of the status line that mark it a polite live region, the property checked
// against the system's own name for the live setting.
int PoliteMarks() {
  int polite = 0;
  for (const Annotation& a : Annotations) {
    if (!IsLabelAnnotation(a) || a.Type != VT_I4 || a.Value != kPolite) continue;
    const int id = SystemPropertyId(a.Property);
    Check(id == UIA_LiveSettingPropertyId,
          "the annotated property is the system's live setting (the system knows it as %d, the "
          "live setting is %d)",
          id, UIA_LiveSettingPropertyId);
    if (id == UIA_LiveSettingPropertyId) ++polite;
  }
  return polite;
}

// The window built, annotated, and through a session's statuses and a change of resolution, with
// the live-region events each step raised. Returns the status line's control.
HWND LiveSession() {
  Application->Initialize();
  // Building the window shows the first status without announcing it: it is no change.
  bool loadedUnshown = true;
  const std::vector<LiveEvent> built = EventsOf([&loadedUnshown] {
    Application->CreateForm(Form1);
    loadedUnshown = GetModuleHandleA("ole32.dll") != nullptr || ServicesAsked > 0;
    ShowWindow(FormWindow(), SW_SHOWNOACTIVATE);
  });
  Check(built.empty(), "building the window raises no live-region event (%d raised)",
        static_cast<int>(built.size()));
  // The service is the slowest part of the start: the window comes first.
  Check(!loadedUnshown,
        "nothing of the accessibility service is loaded before the window is shown");

  // Reached only through the program's own loading: nothing here loaded ole32 for it.
  std::string from;
  for (const std::string& module : CoCreateAskedFrom) from += " " + module;
  const bool loaded = GetModuleHandleA("ole32.dll") != nullptr;
  Check(ServicesAsked > 0 && loaded,
        "the program loaded the accessibility service's library itself and asked it for the "
        "service (ole32 loaded %d; CoCreateInstance asked of:%s; the service asked for %d times)",
        loaded ? 1 : 0, from.empty() ? " nothing" : from.c_str(), ServicesAsked);
  const int polite = PoliteMarks();
  Check(polite == 1 && Annotations.size() == 1,
        "the status line is annotated a polite live region once (%d of %d annotations)", polite,
        static_cast<int>(Annotations.size()));

  // The poll cycle's statuses in the order a session shows them, and a status with state 0.
  const Status session[] = {
      {Texts::StatusConnected, 1},
      {Texts::StatusDisconnected, -1},
      {Texts::StatusConnected, 1},
      {Texts::StatusInitial, 0},
  };
  for (const Status& status : session) {
    const std::vector<LiveEvent> raised =
        EventsOf([&status] { ShowStatus(status.Text, status.State); });
    int forLabel = 0;
    std::string seen;
    for (const LiveEvent& e : raised) {
      if (e.Window == LabelWindow() && e.Object == OBJID_CLIENT && e.Child == CHILDID_SELF) {
        ++forLabel;
        seen = e.Text;
      }
    }
    Check(forLabel == 1 && raised.size() == 1 && seen == status.Text,
          "ShowStatus(\"%s\", %d) raises %d live-region event(s) for the status line, %d in all; "
          "the line read \"%s\" on it",
          status.Text, status.State, forLabel, static_cast<int>(raised.size()), seen.c_str());
  }

  // A connected link over a steady stretch of the poll timer's ticks, nothing changing: the
  // connection is announced once, not on every successful read.
  constexpr int kSteadyTicks = 50;
  FakeServer bridge;
  Form1->UseLinkServices(bridge);
  const std::vector<LiveEvent> steady = EventsOf([] {
    for (int i = 0; i < kSteadyTicks; ++i) Form1->Timer2.Tick();
  });
  std::string heard;
  for (const LiveEvent& e : steady) heard += " \"" + e.Text + "\"";
  Check(steady.size() == 1 && steady[0].Window == LabelWindow() &&
            steady[0].Text == Texts::StatusConnected && bridge.Exchanges >= kSteadyTicks - 1,
        "%d steady ticks on a connected link (%d exchanges) raise one live-region event:%s",
        kSteadyTicks, bridge.Exchanges, heard.empty() ? " none" : heard.c_str());
  Form1->Timer2.OnTimer = nullptr;  // the stand-in bridge goes with this scope

  // A change of resolution changes no text: nothing to announce.
  const std::vector<LiveEvent> moved = EventsOf([] { ChangeDpi(96, 144); });
  Check(moved.empty(), "a change of resolution raises no live-region event (%d raised)",
        static_cast<int>(moved.size()));
  return LabelWindow();
}

int RunLive() {
  // Whatever the marking needs, the program loads: nothing of it is loaded yet.
  const bool preloaded =
      GetModuleHandleA("ole32.dll") != nullptr || GetModuleHandleA("oleacc.dll") != nullptr;
  Check(!preloaded, "ole32 and oleacc are not loaded before the program runs");
  OwnCoCreateInstance =
      reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&RecordingCoCreateInstance));

  HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                      OnLiveRegion, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  Check(hook != nullptr, "a WinEvent hook for live-region changes is set");
  if (hook == nullptr) return 1;
  HWND label = nullptr;
  {
    TApplication application;  // destroys the window, and the status line with it, on leaving
    label = LiveSession();
  }
  int cleared = 0;
  for (const Annotation& a : Cleared)
    if (a.Window == label && !Annotations.empty() &&
        IsEqualGUID(a.Property, Annotations[0].Property))
      ++cleared;
  Check(cleared == 1, "the annotation is cleared when the status line goes (%d)", cleared);
  UnhookWinEvent(hook);
  return Failures == 0 ? 0 : 1;
}

// --- The fall-backs ------------------------------------------------------------------------------

// The window built with `takenAway` missing from the late-bound table (and the accessibility
// service refused when `noService`), at the screen's resolution `dpi`: the window, its font and
// the status line at that scale, and the live-region marking made exactly where the service can be
// had.
void CheckFallback(int dpi, const char* name, const std::set<std::string>& takenAway,
                   bool noService) {
  TakenAway = takenAway;
  RefuseService = noService;
  Asked.clear();
  Annotations.clear();
  ServicesAsked = 0;
  SystemCalls::SetResolver(&TestResolver);
  std::string when = std::string("without ") + name;
  {
    // Laid out when built; shown, since its status line becomes a live region once it is.
    TApplication application;
    Application->Initialize();
    Application->CreateForm(Form1);
    ShowWindow(FormWindow(), SW_SHOWNOACTIVATE);
    Pump();

    Check(AskedForMissing(takenAway), "%d DPI, %s: the window layer asked for what was taken away",
          dpi, when.c_str());
    if (takenAway.empty())
      Check(!WasAsked("GetDpiForMonitor") && !WasAsked("SetDefaultDllDirectories"),
            "%d DPI: with the window's own resolution there, the monitor's is not asked for, nor "
            "the entry's library search",
            dpi);
    CheckClient(dpi, when.c_str());
    LOGFONTA font{};
    GetObjectA(FontOf(FormWindow()), sizeof font, &font);
    const int wantHeight = -MulDiv(11, dpi, 96);
    Check(font.lfHeight == wantHeight && FontOf(LabelWindow()) == FontOf(FormWindow()),
          "%d DPI, %s: the form's font asked for %ld pixels (designed -11 at 96 DPI: %d), the "
          "status line's the same",
          dpi, when.c_str(), font.lfHeight, wantHeight);
    CheckOneLine(dpi, Texts::StatusInitial, when.c_str());
    ShowStatus(Texts::StatusDisconnected, -1);
    CheckOneLine(dpi, Texts::StatusDisconnected, when.c_str());

    const bool serviceThere = !noService && takenAway.count("CoInitializeEx") == 0 &&
                              takenAway.count("CoCreateInstance") == 0;
    int marks = 0;
    for (const Annotation& a : Annotations)
      if (IsLabelAnnotation(a) && a.Type == VT_I4 && a.Value == kPolite) ++marks;
    Check(marks == (serviceThere ? 1 : 0),
          "%d DPI, %s: the status line marked a polite live region %d time(s), where the "
          "service %s",
          dpi, when.c_str(), marks, serviceThere ? "is there" : "cannot be had");
  }
  SystemCalls::SetResolver(nullptr);
  std::string elsewhere;
  for (const std::string& asked : AskedElsewhere) elsewhere += " " + asked;
  Check(AskedElsewhere.empty(), "%d DPI, %s: every function asked of the library it lives in%s",
        dpi, when.c_str(), elsewhere.c_str());
  AskedElsewhere.clear();
}

int RunFallback() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  std::printf("note the screen is at %d DPI\n", dpi);
  StandInService = true;

  CheckFallback(dpi, "nothing", {}, false);
  // Each function of the table taken away in turn.
  for (const SystemCalls::Entry& entry : LateEntries())
    CheckFallback(dpi, entry.Name, {entry.Name}, false);
  // The systems the program declares: Windows 8.1 tells a monitor's resolution but not a window's;
  // Windows 7 neither, and has no live regions to mark.
  std::set<std::string> before81;
  std::set<std::string> before8;
  for (const SystemCalls::Entry& entry : LateEntries()) {
    if (entry.Since > 0x0603) before81.insert(entry.Name);
    if (entry.Since > 0x0601) before8.insert(entry.Name);
  }
  CheckFallback(dpi, "what Windows 8.1 lacks", before81, false);
  CheckFallback(dpi, "what Windows 7 lacks", before8, true);
  return Failures == 0 ? 0 : 1;
}

// --- Loading libraries
// -----------------------------------------------------------------------------

// LoadLibraryEx's flag for the system folder alone.
constexpr DWORD kSystemFolderOnly = 0x00000800;

struct LibraryLoad {
  std::string Name;
  DWORD Flags;
};
std::vector<LibraryLoad> Loads;       // every LoadLibraryExA call of the window layer
bool RefuseSystemFolderFlag = false;  // answer the flag as a loader without it does
int BareLoads = 0;                    // LoadLibraryA calls
using LoadLibraryExAFn = HMODULE(WINAPI*)(LPCSTR, HANDLE, DWORD);
LoadLibraryExAFn RealLoadLibraryExA = nullptr;
using LoadLibraryAFn = HMODULE(WINAPI*)(LPCSTR);
LoadLibraryAFn RealLoadLibraryA = nullptr;

HMODULE WINAPI RecordingLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  Loads.push_back({name, flags});
  if (RefuseSystemFolderFlag && (flags & kSystemFolderOnly) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return RealLoadLibraryExA(name, file, flags);
}

HMODULE WINAPI CountingLoadLibraryA(LPCSTR name) {
  ++BareLoads;
  return RealLoadLibraryA(name);
}

DWORD SearchFlags = 0;  // what SetDefaultDllDirectories was given
BOOL WINAPI RecordingSetDefaultDllDirectories(DWORD flags) {
  SearchFlags = flags;
  return TRUE;
}
void* SearchRecordingResolver(const char* library, const char* name) {
  if (std::strcmp(name, "SetDefaultDllDirectories") == 0)
    return reinterpret_cast<void*>(&RecordingSetDefaultDllDirectories);
  return SystemCalls::Default(library, name);
}

int RunLibraries() {
  // Each row of the table asks the library its function lives in, and every function listed here
  // is in the table.
  std::set<std::string> inTable;
  for (const SystemCalls::Entry& entry : LateEntries()) {
    const char* home = HomeOf(entry.Name);
    Check(home != nullptr && _stricmp(home, entry.Library) == 0,
          "%s is asked of %s, where it lives (%s)", entry.Name, entry.Library,
          home != nullptr ? home : "a function this test does not know");
    inTable.insert(entry.Name);
  }
  for (const Home& home : kHomes)
    Check(inTable.count(home.Name) == 1, "%s is a row of the table", home.Name);

  RealLoadLibraryExA = Wrap("kernel32.dll", "LoadLibraryExA", &RecordingLoadLibraryExA);
  RealLoadLibraryA = Wrap("kernel32.dll", "LoadLibraryA", &CountingLoadLibraryA);
  Check(RealLoadLibraryExA != nullptr, "the window layer's library loads are recorded");
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  Check(length > 0 && length < MAX_PATH, "the system folder is %s", folder);
  for (const bool refused : {false, true}) {
    RefuseSystemFolderFlag = refused;
    const char* how = refused ? "the flag refused" : "the flag understood";
    for (const SystemCalls::Entry& entry : LateEntries()) {
      Loads.clear();
      void* found = SystemCalls::LoadAndFind(entry.Library, entry.Name);
      const std::string path = std::string(folder) + "\\" + entry.Library;
      bool fromSystemFolder = !Loads.empty();
      std::string calls;
      for (const LibraryLoad& load : Loads) {
        char flags[16];
        std::snprintf(flags, sizeof flags, "0x%lx", static_cast<unsigned long>(load.Flags));
        calls += " \"" + load.Name + "\" " + flags;
        const bool byFlag = load.Name == entry.Library && load.Flags == kSystemFolderOnly;
        const bool byPath = _stricmp(load.Name.c_str(), path.c_str()) == 0 &&
                            load.Flags == LOAD_WITH_ALTERED_SEARCH_PATH;
        fromSystemFolder = fromSystemFolder && (byFlag || (refused && byPath));
      }
      // Where the flag is refused, the full path is the way that finds the library.
      if (refused) fromSystemFolder = fromSystemFolder && Loads.back().Name == path;
      Check(fromSystemFolder, "%s, %s: %s loaded from the system folder only (%s)", how, entry.Name,
            entry.Library, calls.c_str());
      // Wine has every function of the table.
      Check(found != nullptr, "%s: %s found", how, entry.Name);
    }
  }
  RefuseSystemFolderFlag = false;
  if (RealLoadLibraryA != nullptr)
    Check(BareLoads == 0, "no library loaded by its bare name (LoadLibraryA called %d times)",
          BareLoads);
  else
    Check(true, "no library loaded by its bare name (LoadLibraryA is not imported)");

  SystemCalls::SetResolver(&SearchRecordingResolver);
  SystemCalls::SearchSystemFolderOnly();
  SystemCalls::SetResolver(nullptr);
  Check(SearchFlags == kSystemFolderOnly,
        "the process's search is limited to the system folder (flags 0x%lx)",
        static_cast<unsigned long>(SearchFlags));
  return Failures == 0 ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: formcheck dpi [without-newer] | formcheck fallback | formcheck live | "
               "formcheck libraries\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  RealGetProcAddress = Wrap("kernel32.dll", "GetProcAddress", &TestGetProcAddress);
  if (RealGetProcAddress == nullptr) {
    std::fprintf(stderr, "formcheck: GetProcAddress is not among the imports\n");
    return 1;
  }
  if (mode == "dpi" && argc == 2) return RunDpi(false);
  if (mode == "dpi" && argc == 3 && std::strcmp(argv[2], "without-newer") == 0) return RunDpi(true);
  if (mode == "live" && argc == 2) return RunLive();
  if (mode == "fallback" && argc == 2) return RunFallback();
  if (mode == "libraries" && argc == 2) return RunLibraries();
  return Usage();
}
