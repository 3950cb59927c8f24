#include "shell/form1.h"

#include "hold/poll.h"
#include "link/link.h"
#include "shell/version.h"

TForm1* Form1 = nullptr;

const char* const Texts::Caption = "Parkanchor " PARKANCHOR_VERSION "  by Kestrelwood";

const TFormDescription Form1Description = {
    Texts::Caption,
    297,  // ClientWidth
    58,   // ClientHeight
    350,  // Left, Top: design-time only, the window is centred
    521,
    true,
    "MS Sans Serif",
    -11,
    96,
};

TForm1::TForm1(TObject* owner)
    : TForm(owner, Form1Description),
      TLinkState(),
      Timer2(*this, 200, true, [this](TObject* sender) { Timer2Timer(sender); }),
      Label11(*this, 8, 4, Texts::StatusInitial) {
  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  // The free link functions act on this window's link from now on. Refused, they would act on
  // another's and this window would poll a link it does not show: it is not built.
  if (!RegisterLinkState(*this)) throw Exception(Texts::LinkTaken);
}

void TForm1::FormCreate(TObject*) {}

// The close goes ahead with the framework's action. The link is deliberately left as it is.
void TForm1::FormClose(TObject*, TCloseAction&) {}

void TForm1::Timer2Timer(TObject*) { PollSimulator(); }

// Declared by the poll cycle (status.h), which reports through it.
void ShowStatus(const char* text, int state) {
  Form1->Label11.SetCaption(text);
  if (state == -1) Application->SetTitle(Texts::AppTitleDisconnected);
  if (state == 1) Application->SetTitle(Texts::AppTitleConnected);
}

int RunParkanchor() {
  TApplication application;
  try {
    try {
      Application->Initialize();
      Application->SetTitle(Texts::AppTitle);
      Application->CreateForm(Form1);
      Application->Run();
      return 0;
    } catch (const std::exception& e) {
      // Whatever stops the start or the loop (a framework exception, memory running out) is
      // shown, as a tick's failure is, never ended on without a word.
      Application->ShowException(e);
    } catch (...) {
      Application->ShowException(Exception(UnknownErrorText));
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): the last resort, empty on purpose
    // Showing it failed as well: nothing is left to tell the user with but the exit code.
  }
  // A launcher or a script can tell a program that never ran from one that was closed.
  return 1;
}
