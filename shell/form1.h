// The program's one window: a status line and the poll timer. It also carries the link's state
// (inherited), which the five free link functions reach through Form1.
#pragma once

#include "framework.h"
#include "link_state.h"

class TForm1 : public TForm, public TLinkState {
 public:
  explicit TForm1(TObject* owner);

  TTimer Timer2;   // the poll timer, 200 ms
  TLabel Label11;  // the status line

  void FormCreate(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void Timer2Timer(TObject* sender);
};

// The one main window; set by Application->CreateForm and never changed afterwards.
extern TForm1* Form1;

// Sets the status line; state 1 or -1 also sets the application title.
void ShowStatus(const char* text, int state);

// The window as designed: the values Form1 is built from.
extern const TFormDescription Form1Description;

namespace Texts {
extern const char* const Caption;  // "Parkanchor <version>  by Kestrelwood", two blanks
inline constexpr const char* AppTitle = "Parkanchor";
inline constexpr const char* AppTitleConnected = "Parkanchor connected";
inline constexpr const char* AppTitleDisconnected = "Parkanchor disconnect";
inline constexpr const char* StatusInitial = "not connect to FS";
inline constexpr const char* StatusConnected = "CONNECTED TO FS";
inline constexpr const char* StatusDisconnected = "disconnected from FS";
}  // namespace Texts

// The entry's body, on whichever back end was built in: start-up, message loop, and the guarded
// block that shows a framework exception. Returns the process's exit code, 0 on every path.
int RunParkanchor();
