// The program's one window: a status line and the poll timer. It also carries the link's state
// (inherited) and registers it for the six free link functions when it is built.
#pragma once

#include "hold/status.h"
#include "link/link_state.h"
#include "shell/framework.h"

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

// The window as designed: the values Form1 is built from.
extern const TFormDescription Form1Description;

// The window's texts; the poll cycle's two statuses are in status.h.
namespace Texts {
extern const char* const Caption;  // "Parkanchor <version>  by Kestrelwood", two blanks
inline constexpr const char* AppTitle = "Parkanchor";
inline constexpr const char* AppTitleConnected = "Parkanchor connected";
inline constexpr const char* AppTitleDisconnected = "Parkanchor disconnect";
inline constexpr const char* StatusInitial = "not connect to FS";
// Shown when the free link functions already act on another window's link.
inline constexpr const char* LinkTaken = "The simulator link is already held by another window";
}  // namespace Texts

// The entry's body, on whichever back end was built in: start-up, message loop, and the guarded
// block that shows whatever they throw (a std::exception by its message, anything else as
// UnknownErrorText). Returns the process's exit code: 0 when the window was closed, 1 when it
// could not be made (or the loop failed), after the box that says why.
int RunParkanchor();
