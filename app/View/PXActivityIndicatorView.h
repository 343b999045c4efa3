// PXActivityIndicatorView: the product's activity indicator, an activity
// indicator whose bounds are the size of the product's indicator image
// ("px_activity_indicator" of the application's images), at origin zero; 20
// by 20 points while the image is not in the bundle. `startAnimating` starts
// its movement.
//
// Threads: main thread only. Failure: none.
#pragma once

#include "platform/ui/progress_view.h"

inline constexpr const char* kPXActivityIndicatorImageName = "px_activity_indicator";

class PXActivityIndicatorView : public platform::ActivityIndicatorView {
 public:
  // initWithPlimboActivityIndicator.
  PXActivityIndicatorView();
};
