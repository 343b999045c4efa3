// GLWImageUploadWrapper: the processing of one placed order (upload of its
// pictures, then update, payment and confirmation of the order), as the kit's
// controller keeps and drives it. The catalogue and orders part of the kit
// does the processing; this one holds the state the controller reads
// (`serverOrder`, `startOrderProcessingAfterUploadCompletedNeeded`,
// `orderPlaceState`: 1 cash on delivery, 2 payment service;
// `coinloCompleted`, `isCoinloProcessing`, `delegate`: the screen that shows
// the processing) and records each call the payment return makes
// (`setCoinloOrderDic`, `confirmOrder`,
// `notifyOtherProcessingAfterUploadCompletedStartNeededOrder`,
// `handleOrderFailed`) in `calls`, oldest first.
//
// Threads: main thread. Ownership: shared by the controller's list and its
// owner; the delegate is held weakly. Failure: none.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "print/orders/GLWOrder.h"

namespace platform {
class ViewController;
}

class GLWImageUploadWrapper {
 public:
  const std::shared_ptr<GLWOrder>& serverOrder() const { return serverOrder_; }
  void setServerOrder(std::shared_ptr<GLWOrder> order) { serverOrder_ = std::move(order); }
  bool startOrderProcessingAfterUploadCompletedNeeded() const { return startNeeded_; }
  void setStartOrderProcessingAfterUploadCompletedNeeded(bool value) { startNeeded_ = value; }
  int orderPlaceState() const { return orderPlaceState_; }
  void setOrderPlaceState(int state) { orderPlaceState_ = state; }
  bool coinloCompleted() const { return coinloCompleted_; }
  void setCoinloCompleted(bool value) { coinloCompleted_ = value; }
  bool isCoinloProcessing() const { return coinloProcessing_; }
  void setIsCoinloProcessing(bool value) { coinloProcessing_ = value; }
  std::shared_ptr<platform::ViewController> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<platform::ViewController> delegate) { delegate_ = std::move(delegate); }

  const platform::Dict& coinloOrderDic() const { return coinloOrderDic_; }
  void setCoinloOrderDic(platform::Dict result) {
    coinloOrderDic_ = std::move(result);
    calls.push_back("setCoinloOrderDic:");
  }
  void confirmOrder() { calls.push_back("confirmOrder"); }
  void notifyOtherProcessingAfterUploadCompletedStartNeededOrder() {
    calls.push_back("notifyOtherProcessingAfterUploadCompletedStartNeededOrder");
  }
  void handleOrderFailed() { calls.push_back("handleOrderFailed"); }

  std::vector<std::string> calls;

 private:
  std::shared_ptr<GLWOrder> serverOrder_;
  bool startNeeded_ = false;
  int orderPlaceState_ = 0;
  bool coinloCompleted_ = false;
  bool coinloProcessing_ = false;
  std::weak_ptr<platform::ViewController> delegate_;
  platform::Dict coinloOrderDic_;
};
