// The shell on the headless back end: start-up, the status line and title, the guarded entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "hold/poll.h"
#include "link/link.h"
#include "link/link_state.h"
#include "shell/form1.h"
#include "shell/headless.h"
#include "tests/support/fake_server.h"
#include "tests/support/program.h"

namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFresh(); }
  void TearDown() override { Headless::Reset(); }
};

// The status line as the window layer was last told to show it (the newest window's label).
std::string ShownStatus() {
  const std::vector<Headless::LabelMade>& labels = Headless::LabelsMade();
  return labels.empty() ? "(no label)" : labels.back().text;
}

// Runs the program's entry; `during` sees the live window on the given loop round.
int RunFor(int rounds, const std::function<void(int)>& during = {}) {
  Headless::SetLoopDriver([=](int round) {
    if (during) during(round);
    return round < rounds;
  });
  return RunParkanchor();
}

TEST_F(ShellTest, StartsWithDesignedWindowAndEndsWithZero) {
  bool checked = false;
  const int code = RunFor(1, [&](int) {
    if (checked) return;
    checked = true;
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Application->MainForm, Form1);
    EXPECT_TRUE(Headless::MainWindowShown());
    // One window, one label and one timer, as the window layer was asked to make them.
    ASSERT_EQ(Headless::WindowsMade().size(), 1u);
    const Headless::WindowMade& window = Headless::WindowsMade()[0];
    EXPECT_EQ(window.caption, "Parkanchor " PARKANCHOR_TEST_VERSION "  by Kestrelwood");
    EXPECT_EQ(window.clientWidth, 297);
    EXPECT_EQ(window.clientHeight, 58);
    EXPECT_TRUE(window.centred);
    EXPECT_EQ(window.fontName, "MS Sans Serif");
    EXPECT_EQ(window.fontHeight, -11);
    EXPECT_EQ(window.pixelsPerInch, 96);
    ASSERT_EQ(Headless::LabelsMade().size(), 1u);
    const Headless::LabelMade& label = Headless::LabelsMade()[0];
    EXPECT_EQ(label.window, 0);
    EXPECT_EQ(label.left, 8);
    EXPECT_EQ(label.top, 4);
    EXPECT_EQ(label.text, "not connect to FS");
    EXPECT_EQ(Headless::RunningTimerIntervals(), std::vector<unsigned>{200});
    EXPECT_EQ(Headless::TaskbarTitle(), "Parkanchor");
    // The link state starts closed, with the client's version.
    EXPECT_EQ(Form1->LinkView, nullptr);
    EXPECT_EQ(Form1->LinkWindow, nullptr);
    EXPECT_EQ(Form1->LibVersion, 1004u);
    EXPECT_EQ(Form1->BridgeVersion, 0u);
  });
  EXPECT_TRUE(checked);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Headless::LiveWindows(), 0) << "the window is destroyed after Run returns";
  EXPECT_TRUE(Headless::ErrorBoxes().empty());
}

TEST_F(ShellTest, WithoutSimulatorStatusAndTitleNeverChange) {
  // This host has no bridge: every tick tries to open the link and fails silently.
  RunFor(50);
  EXPECT_EQ(ShownStatus(), "not connect to FS");
  EXPECT_EQ(Headless::TaskbarTitle(), "Parkanchor");
  EXPECT_FALSE(HoldState.Connected);
}

// A normal close ends the entry with 0 whatever the link's state: the window closes with the link
// still open (it is never closed at exit), and that is no failure.
TEST_F(ShellTest, CloseWhileConnectedEndsWithZero) {
  FakeServer bridge;
  bool connectedAtClose = false;
  const int code = RunFor(3, [&](int round) {
    if (round == 0) Form1->UseLinkServices(bridge);
    connectedAtClose =
        HoldState.Connected && Form1->LinkView != nullptr && ShownStatus() == "CONNECTED TO FS";
  });
  EXPECT_TRUE(connectedAtClose) << "the link was open when the window was closed";
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(Headless::ErrorBoxes().empty());
}

// Whatever stops the window from being made is shown in a box, as a tick's failure is, and the
// entry ends with 1, so that whoever started it can tell it never ran; the window is never shown
// and nothing of it is left. Also when the box cannot be shown: the exit code is then all there is.
TEST_F(ShellTest, FailureWhileBuildingWindowIsShownAndEntryReturnsOne) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool boxFails;  // the box cannot be shown either
    const char* message;
  };
  const Case cases[] = {
      {"no timer to give", [] { Headless::FailNextTimerStart(); }, false,
       "Not enough timers available"},
      {"memory runs out",
       [] { Headless::FailNextFormWindow(std::make_exception_ptr(std::bad_alloc())); }, false,
       std::bad_alloc().what()},
      {"a system error",
       [] { Headless::FailNextFormWindow(std::make_exception_ptr(std::runtime_error("no DC"))); },
       false, "no DC"},
      {"a value that is no exception",
       [] { Headless::FailNextFormWindow(std::make_exception_ptr(42)); }, false, "Unknown error"},
      {"memory runs out and the box fails",
       [] {
         Headless::FailNextFormWindow(std::make_exception_ptr(std::bad_alloc()));
         Headless::FailNextErrorBox();
       },
       true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartFresh();
    c.arrange();
    Headless::SetLoopDriver([](int) { return false; });
    EXPECT_EQ(RunParkanchor(), 1);
    if (c.boxFails) {
      EXPECT_TRUE(Headless::ErrorBoxes().empty());
    } else {
      ASSERT_EQ(Headless::ErrorBoxes().size(), 1u);
      EXPECT_EQ(Headless::ErrorBoxes()[0].message, c.message);
      EXPECT_EQ(Headless::ErrorBoxes()[0].caption, "Parkanchor");
    }
    EXPECT_FALSE(Headless::MainWindowShown());
    EXPECT_EQ(Headless::LiveWindows(), 0);
  }
}

// While another window's link is registered the free link functions would act on that one, not on
// the new window's: the refusal is shown, the window is not built (exit code 1), and the other link
// stays.
TEST_F(ShellTest, RefusedLinkRegistrationIsShown) {
  TLinkState other;
  ASSERT_TRUE(RegisterLinkState(other));
  Headless::SetLoopDriver([](int) { return false; });
  EXPECT_EQ(RunParkanchor(), 1);
  ASSERT_EQ(Headless::ErrorBoxes().size(), 1u);
  EXPECT_EQ(Headless::ErrorBoxes()[0].message, Texts::LinkTaken);
  EXPECT_FALSE(Headless::MainWindowShown());
  EXPECT_EQ(Headless::LiveWindows(), 0);
  TLinkState third;
  EXPECT_FALSE(RegisterLinkState(third)) << "the other link is still the registered one";
  ForgetLinkState(other);
}

TEST_F(ShellTest, ExceptionEscapingATickIsShownAndTimerGoesOn) {
  int ticks = 0;
  RunFor(5, [&](int round) {
    if (round != 0) return;
    Form1->Timer2.OnTimer = [&](TObject*) {
      ++ticks;
      throw Exception("tick failed");
    };
  });
  EXPECT_EQ(ticks, 5);
  ASSERT_EQ(Headless::ErrorBoxes().size(), 5u);
  EXPECT_EQ(Headless::ErrorBoxes()[0].message, "tick failed");
}

// Whatever a tick throws, and also when the box that would show it fails, the ticks after it run:
// one throw that left the timer's nesting flag set would drop every later tick without a word.
TEST_F(ShellTest, TicksGoOnWhateverATickThrew) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    bool boxFails;
    const char* shown;  // the box's message; nullptr when the box failed
  };
  const Case cases[] = {
      {"int", [] { throw 7; }, false, UnknownErrorText},
      {"std::runtime_error", [] { throw std::runtime_error("disk full"); }, false, "disk full"},
      {"Exception, its box failing", [] { throw Exception("tick failed"); }, true, nullptr},
      {"int, its box failing", [] { throw 7; }, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartFresh();
    int ticks = 0;
    EXPECT_NO_THROW(RunFor(3, [&](int round) {
      if (round != 0) return;
      Form1->Timer2.OnTimer = [&](TObject*) {
        if (++ticks > 1) return;
        if (c.boxFails) Headless::FailNextErrorBox();
        c.raise();
      };
    }));
    EXPECT_EQ(ticks, 3) << "one tick per round of the loop, the throwing one first";
    std::vector<std::string> shown;
    for (const Headless::ErrorBox& box : Headless::ErrorBoxes()) {
      shown.push_back(box.message);
      EXPECT_EQ(box.caption, "Parkanchor");
    }
    EXPECT_EQ(shown, c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{});
  }
}

// A tick that runs a modal loop (its error box, say) pumps messages while it waits; the ticks
// that fall due meanwhile are dropped, never run inside it, and the timer goes on afterwards.
TEST_F(ShellTest, TicksThatFallDueInsideATickAreDropped) {
  int ticks = 0;
  int depth = 0;
  int deepest = 0;
  RunFor(3, [&](int round) {
    if (round != 0) return;
    Form1->Timer2.OnTimer = [&](TObject*) {
      ++ticks;
      deepest = std::max(deepest, ++depth);
      if (depth == 1) {
        Headless::TickTimers();  // the modal loop's rounds
        Headless::TickTimers();
      }
      --depth;
    };
  });
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(ticks, 3) << "one per round of the main loop, none from inside a tick";
}

TEST_F(ShellTest, CloseRefusedByHandlerKeepsWindowOpen) {
  int closeRequests = 0;
  // Refuse the first close request; the loop asks again and the second goes through.
  bool created = false;
  Headless::SetLoopDriver([&](int round) {
    if (!created) {
      created = true;
      Form1->OnClose = [&](TObject*, TCloseAction& action) {
        if (++closeRequests == 1) action = TCloseAction::caNone;
      };
    }
    return round < 1;
  });
  EXPECT_EQ(RunParkanchor(), 0);
  EXPECT_EQ(closeRequests, 2);
}

}  // namespace
