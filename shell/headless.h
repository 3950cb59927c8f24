// The headless back end of the window framework, for native tests: windows and labels exist only
// as records of what the layer was asked to make and show, the title is a string, timers tick when
// a test says so, and message boxes are remembered instead of shown.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

class TTimer;

namespace Headless {
struct ErrorBox {
  std::string message;
  std::string caption;
};

// What the layer was asked to make, copied when each call came: a form's window as its description
// told, a label on its window with the text it was last told to show.
struct WindowMade {
  std::string caption;
  int clientWidth;
  int clientHeight;
  bool centred;
  std::string fontName;
  int fontHeight;
  int pixelsPerInch;
};
struct LabelMade {
  int window;  // index into WindowsMade()
  int left;
  int top;
  std::string text;
};

// What the user was shown, one entry per call: a label given a text (when it is made, and at
// each change), a label's change announced to screen readers (as the Win32 layer raises its
// live-region event after each change, never when the label is made), the application title set.
struct Report {
  enum Kind { LabelText, Announcement, Title };
  Kind kind;
  std::string text;
  bool operator==(const Report&) const = default;
};

// Every window and label made so far, oldest first; destroying one keeps its record.
const std::vector<WindowMade>& WindowsMade();
const std::vector<LabelMade>& LabelsMade();
// Everything reported so far, in the order it was shown.
const std::vector<Report>& Reports();
// The intervals of the timers running now, in the order they were started.
std::vector<unsigned> RunningTimerIntervals();

// The application title as the taskbar would show it.
const std::string& TaskbarTitle();
// Boxes shown so far, oldest first.
const std::vector<ErrorBox>& ErrorBoxes();
// Windows created and not yet destroyed; whether the main window was shown.
int LiveWindows();
bool MainWindowShown();

// Ticks every running timer once, as the message loop would when they fall due.
void TickTimers();

// While RunMessageLoop runs it calls this before each round of ticks; the round's number starts
// at 0. Return false to send the main window a close request.
void SetLoopDriver(std::function<bool(int round)> driver);

// Makes the next timer start fail as if the platform had no timers left.
void FailNextTimerStart();

// Makes the next form's window fail to be made by throwing `failure` (anything the making of a
// window might throw: a framework exception, std::bad_alloc, a value of another type).
void FailNextFormWindow(std::exception_ptr failure);

// Makes the next error box throw instead of showing, as one that cannot get its memory would.
void FailNextErrorBox();

// Forgets everything above; call between tests.
void Reset();
}  // namespace Headless
