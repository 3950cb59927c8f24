// What the portable framework needs from a platform. Implemented once for Win32
// (the *_win32.cpp files) and once headless for the tests (framework_headless.cpp); the build picks
// one.
#pragma once

class TForm;
class TLabel;
class TTimer;

namespace Backend {
// Creates the form's window from its description, hidden. Throws Exception on failure.
void CreateFormWindow(TForm& form);
void DestroyFormWindow(TForm& form);

// Creates the label's control on its form, showing its caption sized to the text.
void CreateLabel(TLabel& label);
void DestroyLabel(TLabel& label);
// Shows the label's current caption and resizes it to the text.
void UpdateLabel(TLabel& label);

// Starts ticking every Interval() ms on the GUI thread; ticks that fall due while one runs are
// merged, not queued. Throws Exception when the platform has no timer to give.
void StartTimer(TTimer& timer);
void StopTimer(TTimer& timer);

// The text of the taskbar button and of message boxes' captions.
void SetApplicationTitle(const char* title);

// Shows `mainForm` (centred when its description says so) and dispatches messages until it has
// been closed. Throws Exception when the platform cannot give the loop its next message.
void RunMessageLoop(TForm& mainForm);

// A modal box with a stop icon and an OK button.
void ShowErrorBox(const char* message, const char* caption);
}  // namespace Backend
