// FKScanScreen: what the scanning kit asks of the scan screen that owns the
// camera (the kit singleton's `currentFerrikVC`, ferrikSingleTon.h), and
// ferrikViewControllerDelegate, the host's delegate of that screen: its
// results, inquiry, views and usage events.
//
// The scan screen is the camera manager's delegate while it is visible
// (AVCamCaptureManager_FKDelegate), shows the zoom as the share of the
// camera's width on screen (`cameraWidthPercent`) and has the host's delegate
// (`delegate`). The kit acts only for the current screen: a frame whose
// receiver is not the current screen is dropped.
//
// Threads: `cameraWidthPercent` on the main thread; `delegate` and the
// delegate's usage events on any thread (the barcode plug-in sends them
// from the capture queue); every other member of the delegate on the main
// thread. An FKResultDict is a plain value. Ownership: the kit holds screens and delegates
// weakly. Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"
#include "scan/kit/AVCamCaptureManager_FKDelegate.h"

namespace platform {
class View;
}

// A result dictionary of the scan screen: its entries in the order they were
// added (the keys are the kit's result keys, ferrikViewController.h).
class FKResultDict {
 public:
  // An entry whose value is null is left out.
  void add(std::string key, platform::Value value) {
    if (!value.isNull()) entries_.emplace_back(std::move(key), std::move(value));
  }
  const platform::Value* find(std::string_view key) const {
    for (const auto& [k, v] : entries_) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> keys;
    for (const auto& entry : entries_) keys.push_back(entry.first);
    return keys;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<std::string, platform::Value>> entries_;
};

// The host's delegate of the scan screen. Every member is optional: the
// default bodies stand for a delegate that does not answer, and the kit
// sends nothing to it then (the members that answer whether they were
// overridden say so: false, or no inquiry answer).
class ferrikViewControllerDelegate {
 public:
  virtual ~ferrikViewControllerDelegate() = default;
  // The final result; false: the delegate does not take results.
  virtual bool didFind(const FKResultDict& result) { return false; }
  // Asked before `didFind`: 2 stops the hand-back, 1 stops it and marks it
  // handled, anything else goes on. No answer: not asked.
  virtual std::optional<int> inquiryResult(const FKResultDict& result) { return std::nullopt; }
  // The host's views over the camera, 0.3 s after the screen's views are built.
  virtual bool buildContainerView(platform::View& containerView) { return false; }
  virtual bool onTip() { return false; }
  virtual bool exitFerrikCallBack() { return false; }
  // 1 torch on, 2 torch off, 3 no torch.
  virtual bool setTorchState(int state) { return false; }
  // The end of a logo scan and its failure (two texts): declared for hosts;
  // this kit scans no logos and sends neither.
  virtual bool logoNetScanOver() { return false; }
  virtual bool logoNetScanError(const std::string& error, const std::string& with) { return false; }
  // A usage event of the kit, by name, and with its arguments.
  virtual void ferrikStepwatch(const std::string& name) {}
  virtual void ferrikStepwatch(const std::string& name, const platform::Dict& args) {}
};

class FKScanScreen : public AVCamCaptureManager_FKDelegate {
 public:
  // The share of the camera's pixel width shown across the screen (1 at no
  // zoom).
  virtual double cameraWidthPercent() const = 0;
  virtual std::shared_ptr<ferrikViewControllerDelegate> delegate() const = 0;
};
