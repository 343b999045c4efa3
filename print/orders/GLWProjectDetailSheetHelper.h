// GLWProjectSpecHelper: fetches the detail sheet of the current client
// project's product when the controller has none, and checks the host's
// single picture (the controller's image data) against it: usable for the
// first surface category and turned the right way (or auto-rotation
// allowed). A picture that fails shows the alert "Error Initializing" /
// "Your image cannot be used!" (error 20), a failed request "Initialization
// failed. Please try again later."; both with the one button "Close", texts
// from the kit's table. The detail sheet is kept in the controller either
// way it was read.
//
// Threads: main thread. Ownership: shared; a running detail sheet task
// holds the helper until it reports; the alert holds it weakly as its
// delegate (it handles no button). Failure: only through the alert.
#pragma once

#include <memory>
#include <string_view>

#include "platform/core/error.h"
#include "platform/ui/alert_view.h"
#include "print/Networking/GLWTask.h"

class GLWProjectSpec;

class GLWProjectSpecHelper : public GLWTaskDelegate,
                             public platform::AlertViewDelegate,
                             public std::enable_shared_from_this<GLWProjectSpecHelper> {
 public:
  // Starts the detail sheet request unless the controller holds one.
  void initializeProjectSpec();
  void projectSpecSucceededWithData(const std::shared_ptr<GLWProjectSpec>& spec);
  void projectSpecFailedWithError(const platform::Error& error);
  void ui_initializationFailed(const platform::Error& error);
  void taskDidStopped() {}

  // GLWTaskDelegate
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;
  void perform(std::string_view selector) override;
};
