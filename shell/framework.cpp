// The portable half of the window framework; the platform half is behind Backend.
#include "shell/framework.h"

#include "shell/framework_backend.h"

TApplication* Application = nullptr;

namespace {

// Sets a flag for the length of a scope and clears it on every way out, an exception's included.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : Flag(flag) { Flag = true; }
  ~ScopedFlag() { Flag = false; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& Flag;
};

}  // namespace

TLabel::TLabel(TForm& owner, int left, int top, const char* caption)
    : Owner(owner), Left(left), Top(top), Text(caption) {
  Backend::CreateLabel(*this);
}

TLabel::~TLabel() { Backend::DestroyLabel(*this); }

void TLabel::SetCaption(const char* text) {
  Text = text;
  Backend::UpdateLabel(*this);
}

TTimer::TTimer(TForm& owner, unsigned interval, bool enabled, TNotifyEvent onTimer)
    : Owner(owner), OnTimer(std::move(onTimer)), IntervalMs(interval) {
  if (enabled) {
    Backend::StartTimer(*this);
    Running = true;
  }
}

TTimer::~TTimer() {
  if (Running) Backend::StopTimer(*this);
}

void TTimer::Tick() noexcept {
  if (!Running || !OnTimer || InTick) return;
  // Cleared however the tick ends: a flag left set would drop every later tick, silently.
  const ScopedFlag inTick(InTick);
  try {
    try {
      OnTimer(this);
    } catch (const std::exception& e) {
      // The timer survives whatever a tick throws; the user sees the message.
      if (Application != nullptr) Application->ShowException(e);
    } catch (...) {
      if (Application != nullptr) Application->ShowException(Exception(UnknownErrorText));
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): the last resort, empty on purpose
    // Showing it failed as well. Nothing is left to tell the user with; the next tick runs.
  }
}

TForm::TForm(TObject*, const TFormDescription& description) : Description(description) {
  Backend::CreateFormWindow(*this);
}

TForm::~TForm() { Backend::DestroyFormWindow(*this); }

bool TForm::CloseQuery() {
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  return action != TCloseAction::caNone;
}

TApplication::TApplication() { Application = this; }

TApplication::~TApplication() {
  // Newest first: a form may refer to the ones created before it.
  while (!Forms.empty()) Forms.pop_back();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::SetTitle(const char* title) {
  TitleText = title;
  Backend::SetApplicationTitle(title);
}

void TApplication::Run() {
  if (MainForm != nullptr) Backend::RunMessageLoop(*MainForm);
}

void TApplication::ShowException(const std::exception& e) {
  Backend::ShowErrorBox(e.what(), TitleText.c_str());
}
