// The window framework without a window system, for native tests.
#include <algorithm>
#include <map>
#include <new>
#include <utility>

#include "shell/framework.h"
#include "shell/framework_backend.h"
#include "shell/headless.h"

namespace {
// Stands in for a window system by keeping what it is asked to do in memory. The Backend functions
// write into one shared State, and the Headless functions read it back, arm one-off failures or
// supply the driver that steers the message loop. A form's window has to be made before its
// labels, because a label's record stores the index of its form's window. Records outlive the
// objects they describe; the two maps cover live objects.
struct State {
  std::string title;
  std::vector<Headless::ErrorBox> boxes;
  std::vector<TTimer*> timers;
  std::vector<Headless::WindowMade> windows;
  std::vector<Headless::LabelMade> labels;
  std::vector<Headless::Report> reports;
  std::map<const TForm*, int> windowOf;  // live forms by their record
  std::map<const TLabel*, int> labelOf;
  int liveWindows = 0;
  bool mainShown = false;
  bool failTimer = false;
  bool failBox = false;
  std::exception_ptr failWindow;
  std::function<bool(int)> driver;
};

// Built on the first call, so it is ready even for code that runs during static initialisation.
State& S() {
  static State state;
  return state;
}
}  // namespace

namespace Headless {
const std::vector<WindowMade>& WindowsMade() { return S().windows; }
const std::vector<LabelMade>& LabelsMade() { return S().labels; }
const std::vector<Report>& Reports() { return S().reports; }
std::vector<unsigned> RunningTimerIntervals() {
  std::vector<unsigned> intervals;
  for (const TTimer* t : S().timers) intervals.push_back(t->Interval());
  return intervals;
}
const std::string& TaskbarTitle() { return S().title; }
const std::vector<ErrorBox>& ErrorBoxes() { return S().boxes; }
int LiveWindows() { return S().liveWindows; }
bool MainWindowShown() { return S().mainShown; }

// A timer started by a tick is not in the copy, so it first ticks on the next call.
void TickTimers() {
  // A tick may stop or start timers; walk a copy.
  const std::vector<TTimer*> timers = S().timers;
  for (TTimer* t : timers) t->Tick();
}

void SetLoopDriver(std::function<bool(int)> driver) { S().driver = std::move(driver); }
void FailNextTimerStart() { S().failTimer = true; }
void FailNextErrorBox() { S().failBox = true; }
void FailNextFormWindow(std::exception_ptr failure) { S().failWindow = std::move(failure); }
// Call it with no form alive: destroying one afterwards would take the count of live windows from
// 0 to -1.
void Reset() { S() = State{}; }
}  // namespace Headless

namespace Backend {
void CreateFormWindow(TForm& form) {
  // The exchange empties the slot before throwing, so one creation fails, records nothing, and the
  // next succeeds.
  if (S().failWindow) std::rethrow_exception(std::exchange(S().failWindow, nullptr));
  const TFormDescription& d = form.Description;
  // The size before the push is the new record's index: 0 for the first form.
  S().windowOf[&form] = static_cast<int>(S().windows.size());
  S().windows.push_back({d.Caption, d.ClientWidth, d.ClientHeight, d.Centred, d.FontName,
                         d.FontHeight, d.PixelsPerInch});
  ++S().liveWindows;
}
void DestroyFormWindow(TForm& form) {
  S().windowOf.erase(&form);
  --S().liveWindows;
}
void CreateLabel(TLabel& label) {
  S().labelOf[&label] = static_cast<int>(S().labels.size());
  // at() throws std::out_of_range when the owner has no window.
  S().labels.push_back({S().windowOf.at(&label.Owner), label.Left, label.Top, label.Caption()});
  S().reports.push_back({Headless::Report::LabelText, label.Caption()});
}
void DestroyLabel(TLabel& label) { S().labelOf.erase(&label); }
void UpdateLabel(TLabel& label) {
  // The record holds the latest text, while the reports keep each change in order.
  S().labels.at(S().labelOf.at(&label)).text = label.Caption();
  S().reports.push_back({Headless::Report::LabelText, label.Caption()});
  S().reports.push_back({Headless::Report::Announcement, label.Caption()});
}

void StartTimer(TTimer& timer) {
  if (S().failTimer) {
    S().failTimer = false;
    throw Exception("Not enough timers available");
  }
  S().timers.push_back(&timer);
}

void StopTimer(TTimer& timer) {
  auto& timers = S().timers;
  timers.erase(std::remove(timers.begin(), timers.end(), &timer), timers.end());
}

void SetApplicationTitle(const char* title) {
  S().title = title;
  S().reports.push_back({Headless::Report::Title, title});
}

void RunMessageLoop(TForm& mainForm) {
  S().mainShown = true;
  // Without a driver there is nobody to close the window: end at once rather than spin.
  for (int round = 0;; ++round) {
    // If the driver answers true, true, false, rounds 0 and 1 tick the timers and round 2 asks
    // CloseQuery; a refusal leads to round 3 without a tick.
    const bool goOn = S().driver ? S().driver(round) : false;
    if (!goOn && mainForm.CloseQuery()) break;
    if (goOn) Headless::TickTimers();
  }
  S().mainShown = false;
}

void ShowErrorBox(const char* message, const char* caption) {
  if (S().failBox) {
    S().failBox = false;
    throw std::bad_alloc();
  }
  S().boxes.push_back({message, caption});
}
}  // namespace Backend
