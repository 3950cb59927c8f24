// A small window framework of our own: just the application object, form, label and timer that
// the program needs, with the behaviour it relies on. The classes are portable; everything that
// touches the platform goes through the back end (framework_backend.h), of which there are two:
// Win32 for the product and a headless one for the native tests.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The framework's exception class. The entry catches it (and what derives from it) and shows it;
// so does a timer whose handler lets one escape.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Text(std::move(message)) {}
  const char* what() const noexcept override { return Text.c_str(); }

 private:
  std::string Text;
};

// What the user is shown for a thrown value that carries no message (not a std::exception).
inline constexpr const char* UnknownErrorText = "Unknown error";

// What an event names as its sender, and what a form is given as its owner: the timers, the forms
// and the application. Nothing is deleted through it.
class TObject {};

// What a close request does, as the close handler leaves it: the form hides (and, the main form,
// ends the loop), or stays open.
enum class TCloseAction { caNone, caHide };
using TNotifyEvent = std::function<void(TObject* sender)>;
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

class TForm;

// What a form is built from; fixed at design time.
struct TFormDescription {
  const char* Caption;
  int ClientWidth;  // pixels at PixelsPerInch
  int ClientHeight;
  int Left;  // design-time position, overridden when Centred
  int Top;
  bool Centred;  // poScreenCenter
  const char* FontName;
  int FontHeight;  // negative: character height in pixels
  int PixelsPerInch;
};

class TLabel {
 public:
  // Builds the label on `owner`; from then on it shows `caption`, sized to the text.
  TLabel(TForm& owner, int left, int top, const char* caption);
  ~TLabel();
  TLabel(const TLabel&) = delete;
  TLabel& operator=(const TLabel&) = delete;

  // Shows the new text and resizes the label to it.
  void SetCaption(const char* text);
  const std::string& Caption() const { return Text; }

  TForm& Owner;
  const int Left;
  const int Top;
  void* Native = nullptr;  // the back end's control

 private:
  std::string Text;
};

class TTimer : public TObject {
 public:
  // Sets the timer going when `enabled`. Throws Exception when the platform has no timer to give.
  TTimer(TForm& owner, unsigned interval, bool enabled, TNotifyEvent onTimer);
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  unsigned Interval() const { return IntervalMs; }
  bool Enabled() const { return Running; }

  // Called by the back end on the GUI thread when the timer is due. Whatever OnTimer throws is
  // shown by the application (a std::exception by its message, anything else as
  // UnknownErrorText) and the timer goes on; nothing leaves Tick.
  void Tick() noexcept;

  TForm& Owner;
  TNotifyEvent OnTimer;

 private:
  unsigned IntervalMs;
  bool Running = false;
  bool InTick = false;  // a modal box shown from a tick pumps messages; ticks must not nest
};

class TForm : public TObject {
 public:
  // Builds the window, not yet shown.
  TForm(TObject* owner, const TFormDescription& description);
  virtual ~TForm();  // the application holds its forms as TForm
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // The back end calls this for any close request of the platform. Runs OnClose with caHide;
  // returns false when the handler set caNone, which keeps the window open.
  bool CloseQuery();

  const TFormDescription& Description;
  TNotifyEvent OnCreate;
  TCloseEvent OnClose;
  void* Native = nullptr;
};

class TApplication : public TObject {
 public:
  TApplication();
  ~TApplication();  // destroys the forms it created

  void Initialize();
  void SetTitle(const char* title);
  const std::string& Title() const { return TitleText; }

  // Creates a form of class T owned by the application, stores it in `reference` and then runs its
  // OnCreate. The first form created becomes the main form.
  template <class T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>(this);
    reference = form.get();
    if (MainForm == nullptr) MainForm = form.get();
    Forms.push_back(std::move(form));
    if (reference->OnCreate) reference->OnCreate(reference);
  }

  // Shows the main form and dispatches messages until the main form is closed.
  void Run();

  // Modal message box: the message, the application title as caption, a stop icon and OK.
  void ShowException(const std::exception& e);

  TForm* MainForm = nullptr;

 private:
  std::string TitleText;
  std::vector<std::unique_ptr<TForm>> Forms;
};

// The one application object, set while the entry runs.
extern TApplication* Application;
