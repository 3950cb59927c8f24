// The program as its entry builds it (application object, title, Form1), without the message
// loop: tests and benchmarks tick Timer2 themselves. Form1's link talks to `services`. Every
// process-wide state the program keeps starts from zero, as in a fresh process. Link
// parkanchor_app: natively its window layer is the headless one.
#pragma once

#include <memory>

#include "hold/poll.h"
#include "link/link_services.h"
#include "link/link_state.h"
#include "shell/form1.h"
#include "shell/headless.h"

// Every process-wide state the program keeps, back to what a fresh process starts with.
inline void StartFresh() {
  Headless::Reset();
  HoldState = {};
  MappingCounter = 0;
}

class Program {
 public:
  explicit Program(LinkServices& services) {
    StartFresh();
    App = std::make_unique<TApplication>();
    Application->Initialize();
    Application->SetTitle(Texts::AppTitle);
    Application->CreateForm(Form1);
    Form1->UseLinkServices(services);
  }
  ~Program() {
    App.reset();
    Form1 = nullptr;
    Headless::Reset();
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // One tick of Timer2, as the message loop delivers it when due.
  void Tick() { Form1->Timer2.Tick(); }

 private:
  std::unique_ptr<TApplication> App;
};
