// Test support: a checkout at rest. Tests of the screens the kit opens over
// the checkout put one at the root of the kit's stack; the kit's controller
// then holds the four start-up results (empty ones where it holds none), so
// the checkout asks the service nothing and shows no alert when it loads
// (the detail sheet held is the one of the project's merchandise id), and,
// unless `atRest` is false, it rests after its start-up: no recipient, no
// order update, as the screens over it need.
//
// Threads: the test's (main) thread.
#pragma once

#include <memory>

#include "print/GLWWidgetController.h"
#include "print/orders/GLWAppInfo.h"
#include "print/orders/GLWMrchPrice.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWShippingOptions.h"
#include "print/screens/GLWOrderSummaryViewController.h"

inline void holdCheckoutStartUpResults(bool atRest = true) {
  GLWOrderSummaryViewController::setRestsAfterStartUpForTesting(atRest);
  auto& kit = GLWWidgetController::sharedController();
  const auto& project = kit.project();
  if (!kit.projectSpec())
    kit.setProjectSpec(std::make_shared<GLWProjectSpec>(platform::Value(project ? project->getMrchId() : -1)));
  if (!kit.appInfo()) kit.setAppInfo(std::make_shared<GLWAppInfo>());
  if (!kit.priceInfo()) kit.setPriceInfo(std::make_shared<GLWMrchPrice>());
  if (!kit.shippingOptions()) kit.setShippingOptions(std::make_shared<GLWShippingOptions>());
}
