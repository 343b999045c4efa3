// ViewUtil: the shared view helpers that screens of every subsystem call as
// class operations: a stretchable image (`resizeableImage`, the middle
// stretched between the cap insets; nullptr for no image) and a text bar
// button (`barButtonWith`: a plain item showing the title that sends the
// action through the application when tapped).
//
// Threads: main thread only. Ownership: the caller owns what is made.
// Failure: none.
#pragma once

#include <memory>
#include <string>

#include "platform/image/image.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"

class ViewUtil {
 public:
  static platform::ImagePtr resizeableImage(const platform::ImagePtr& image, const platform::EdgeInsets& insets);
  // barButtonWith:andTarget:andSelect: (the action is bound to its target).
  static std::shared_ptr<platform::BarButtonItem> barButtonWith(const std::string& title,
                                                                platform::ControlAction action);
};
