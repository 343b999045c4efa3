// RecordingController: a view controller for tests of the life-cycle order.
// Every life-cycle call it hears is written into a journal shared by the
// controllers of a test, as one line:
//
//   "<name> viewWillAppear animated +moving-to +presented"
//
// with " animated" when the call says so, and the flags that hold during the
// call (+moving-to, +moving-from, +presented, +dismissed). The calls: loadView
// is not written; viewDidLoad, the four appearance calls, the moves to and
// from a parent ("willMoveToParent <parent>" with the parent's name or
// "nil"), the view entering or leaving a window ("view in window", "view out
// of window"), and, when the journal asks for them, the layout calls.
//
// Threads: main thread only (tests). Ownership: the controllers share the
// journal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform {

struct LifeCycleJournal {
  std::vector<std::string> lines;
  bool layout = false;  // write viewWillLayoutSubviews and viewDidLayoutSubviews too

  void write(std::string line) { lines.push_back(std::move(line)); }
  // The lines so far, and a fresh start.
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

class RecordingController : public ViewController {
 public:
  RecordingController(std::string name, std::shared_ptr<LifeCycleJournal> journal, std::string nibName = {})
      : ViewController(std::move(nibName)), name_(std::move(name)), journal_(std::move(journal)) {}

  const std::string& name() const { return name_; }

  void viewDidLoad() override { write("viewDidLoad"); }
  void viewWillAppear(bool animated) override { write("viewWillAppear", animated); }
  void viewDidAppear(bool animated) override { write("viewDidAppear", animated); }
  void viewWillDisappear(bool animated) override { write("viewWillDisappear", animated); }
  void viewDidDisappear(bool animated) override { write("viewDidDisappear", animated); }
  void viewWillLayoutSubviews() override {
    if (journal_->layout) write("viewWillLayoutSubviews");
  }
  void viewDidLayoutSubviews() override {
    if (journal_->layout) write("viewDidLayoutSubviews");
  }
  void willMoveToParentViewController(ViewController* parent) override {
    ViewController::willMoveToParentViewController(parent);
    write("willMoveToParent " + nameOf(parent));
  }
  void didMoveToParentViewController(ViewController* parent) override {
    ViewController::didMoveToParentViewController(parent);
    write("didMoveToParent " + nameOf(parent));
  }
  void viewDidMoveToWindow(Window* window) override {
    write(window ? "view in window" : "view out of window");
    ViewController::viewDidMoveToWindow(window);
  }

 private:
  static std::string nameOf(const ViewController* c) {
    if (!c) return "nil";
    if (auto* r = dynamic_cast<const RecordingController*>(c)) return r->name();
    return classNameOf(typeid(*c));
  }
  void write(const std::string& call, bool animated = false) {
    std::string line = name_ + " " + call;
    if (animated) line += " animated";
    if (isMovingToParentViewController()) line += " +moving-to";
    if (isMovingFromParentViewController()) line += " +moving-from";
    if (isBeingPresented()) line += " +presented";
    if (isBeingDismissed()) line += " +dismissed";
    journal_->write(std::move(line));
  }

  std::string name_;
  std::shared_ptr<LifeCycleJournal> journal_;
};

}  // namespace platform
