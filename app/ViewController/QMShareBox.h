// QMShareBox: the share box as the screens of the application shell reach it,
// a narrow interface until the sharing subsystem installs its own: a share
// request (the share key, the source type and an optional preview image; source
// type 5 is an activity page, whose key is the page's address) handed over
// with the screen it is shown over.
//
// Sharing installs its box with `install`; until then `shared()` answers
// nothing and callers share nothing.
//
// Threads: main thread only. Ownership: the slot holds the installed box.
// Failure: none; a missing box is the caller's to skip.
#pragma once

#include <memory>
#include <string>

#include "platform/image/image.h"

namespace platform {
class ViewController;
}

inline constexpr int kQMShareSourceTypeActivityPage = 5;

struct QMShareRequest {
  std::string shareKey;
  int sourceType = 0;
  platform::ImagePtr previewImage;
};

class QMShareBox {
 public:
  virtual ~QMShareBox() = default;
  // Shows the share box for the request over `controller`.
  virtual void shareModel(const QMShareRequest& request, platform::ViewController& controller) = 0;

  static std::shared_ptr<QMShareBox> shared();
  static void install(std::shared_ptr<QMShareBox> box);
};
