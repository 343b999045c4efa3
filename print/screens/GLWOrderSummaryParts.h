// The checkout's own helpers, shared by the source files of
// GLWOrderSummaryViewController (not for other screens): the kit's texts
// with a numeric argument put in, frame helpers, and the listener that
// carries the replies of the checkout's contact collection, recipient,
// pricing, code and grant tasks and of its order wrappers back to the screen.
//
// Threads: main thread. Ownership: the tasks and wrappers hold the
// listener; the listener holds the screen weakly, so a reply after the
// screen has gone is dropped. Failure: a success reply without the model it
// names reaches the screen as the matching failure (unexpected reply).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/log.h"
#include "platform/core/value.h"
#include "platform/ui/view.h"
#include "print/Networking/GLWTask.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWOrderWrapper.h"
#include "print/recipients/GLWContactCollectionWrapper.h"

class GLWOrderSummaryViewController;

namespace glw_checkout {

inline constexpr platform::LogCategory kLog{"print.checkout"};

inline std::string tx(const std::string& key) { return GLWUIUtils::text(key); }

// The kit's text of `key` with its first conversion ("%d", "%ld", "%i" or
// "%@") replaced by `value`.
inline std::string txWith(const std::string& key, const std::string& value) {
  std::string text = tx(key);
  for (const char* conversion : {"%ld", "%d", "%i", "%@"})
    if (auto at = text.find(conversion); at != std::string::npos) {
      text.replace(at, std::string_view(conversion).size(), value);
      break;
    }
  return text;
}
inline std::string txWith(const std::string& key, long long value) { return txWith(key, std::to_string(value)); }

inline double bottomOf(const platform::View& v) { return v.frame().origin.y + v.frame().size.height; }
inline void setY(platform::View& v, double y) {
  platform::Rect f = v.frame();
  f.origin.y = y;
  v.setFrame(f);
}
inline void setHeight(platform::View& v, double height) {
  platform::Rect f = v.frame();
  f.size.height = height;
  v.setFrame(f);
}

}  // namespace glw_checkout

class GLWOrderSummaryFillListener : public GLWTaskDelegate,
                                    public GLWOrderWrapperDelegate,
                                    public GLWContactCollectionWrapperDelegate {
 public:
  explicit GLWOrderSummaryFillListener(std::weak_ptr<GLWOrderSummaryViewController> screen)
      : screen_(std::move(screen)) {}

  // GLWTaskDelegate: address-book saves, order saves, promotion grants.
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;

  // GLWOrderWrapperDelegate
  void orderWrapperLoginFailedWithError(const platform::Error& error) override;
  void uploadFailed(const platform::OptionalError& error) override;
  void orderPlaced(const std::shared_ptr<GLWOrder>& order) override;
  void orderRetrieved(const std::shared_ptr<GLWOrder>& order) override;
  void orderRetrievalFailedWithError(const platform::Error& error) override;

  // GLWContactCollectionWrapperDelegate (the wrapper holds the listener
  // weakly; the screen keeps it).
  void contactCollectionSuccessful(const std::optional<GLWPeopleList>& list) override;
  void contactCollectionFailed(const platform::Error& error) override;

 private:
  std::weak_ptr<GLWOrderSummaryViewController> screen_;
};
