// The headless back end of the window framework, for native tests: windows exist only as records,
// a label stores its caption, the title is a string, timers tick when a test says so, and message
// boxes are remembered instead of shown.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TTimer;

namespace Headless {
struct ErrorBox {
  std::string message;
  std::string caption;
};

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

// Makes the next error box throw instead of showing, as one that cannot get its memory would.
void FailNextErrorBox();

// Forgets everything above; call between tests.
void Reset();
}  // namespace Headless
