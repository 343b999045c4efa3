// The automatic tracing of screens and controls: the hooks that watch the UI
// model through its hook points (platform/ui/hook_points.h) and report what
// they see through the public interface (QK.h), without any call from the
// screens' own code.
//
// `QKEasyTraceHookRegister::hookRegister` installs six replacements, once
// for the process however often it is called (the runtime calls it first
// thing when it is made), in this order: the tap recogniser's touch end, the
// control action, the table cell's selection, the controller's appearance
// and disappearance, the view's touch end. Each runs the platform behaviour
// exactly once (before or after its recording, as below) and only records
// while `QKEasyTraceHelper::sharedHelper().mIsEasyTraceEnable()` is on
// (default on): off, every platform behaviour is the same and nothing is
// reported.
//
//   control   resolves the page first, runs the action, then, when the rate
//             limit lets it, reports a click ("easy_trace") named by the
//             control's `qkActionName`, else by the action's selector with
//             its first ":" removed ("buttonTapped:" -> "buttonTapped",
//             "a:b:" -> "ab:"), with "vtag", the control's `qkArgs` (sent
//             once: they are cleared) and the page keys;
//   view      (a touch end that reaches the base view, also on its way up
//             the responder chain) under the rate limit: the page from the
//             touched view, the name and `qkArgs` from the receiving view,
//             "_easy_trace_invalid_control_name" for a view without a name;
//   tap       under the rate limit: the page from the touched view, the
//             name "function_name" (derived) unless the recogniser has one;
//   cell      a selection (not a deselection), no rate limit, named by the
//             cell's class unless it has a name, "vtag" its text label;
//   appear,   after the platform's call, a page enter / leave named by the
//   disappear controller's class with its `qkArgs` (left in place), the page
//             keys, "_easy_trace_vc_has_appeared" "1" from the second
//             appearance on, "_easy_trace_vc_h5_has_called" at a leave after
//             a web page's enter (then forgotten).
//
// The rate limit (`QKTrackHookHelper::checkHookTime`, control, view and tap
// together): a call passes when at least 100 ms of the platform clock have
// passed since the previous call, and every call, passed or not, becomes the
// previous one.
//
// The page of an acting view: the delegate's answer when one is installed (a
// text means "do not trace"; nothing falls back), else the first ancestor,
// from the view's superview up, whose next responder is a view controller
// (so a controller's root view resolves through its own superviews only).
//
// Attributes (platform/ui/object_attributes.h, one key each, held strongly):
// `qkActionName`, `qkArgs`, `qkProperties`, `qkNavUrl` (a `platform::URL`
// carried as an object), `qkPageNameAlias`, `qkH5HasCalled`, `qkHasAppeared`,
// read and written with the free functions below on views, view controllers
// and gesture recognisers.
//
// Threads: the hooks, the attributes and the delegate's question run on the
// main thread (the UI model's); the switch and the delegate may be set from
// any thread. Ownership: the helper keeps its delegate. Failure: none; every
// stop of a recording is a line of the logger (tag "qk_hook_log"), and the
// platform behaviour always runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/text/url.h"
#include "platform/ui/object_attributes.h"

namespace platform {
class TapGestureRecognizer;
class View;
class ViewController;
}  // namespace platform

// The attribute keys.
inline constexpr const char* kQKActionNameKey = "qk.trace.actionName";
inline constexpr const char* kQKArgsKey = "qk.trace.args";
inline constexpr const char* kQKPropertiesKey = "qk.trace.properties";
inline constexpr const char* kQKNavUrlKey = "qk.trace.navUrl";
inline constexpr const char* kQKPageNameAliasKey = "qk.trace.pageNameAlias";
inline constexpr const char* kQKH5HasCalledKey = "qk.trace.h5HasCalled";
inline constexpr const char* kQKHasAppearedKey = "qk.trace.hasAppeared";

namespace qk_trace_internal {
std::optional<std::string> textAttribute(const platform::ObjectAttributes& attributes, const char* key);
std::optional<platform::Dict> dictAttribute(const platform::ObjectAttributes& attributes, const char* key);
void setAttribute(platform::ObjectAttributes& attributes, const char* key, platform::Value value);
}  // namespace qk_trace_internal

// The attributes of an object that has `attributes()` (a view, a view
// controller, a gesture recogniser). Setting nothing removes the attribute.
template <typename Owner>
std::optional<std::string> qkActionName(const Owner& o) {
  return qk_trace_internal::textAttribute(o.attributes(), kQKActionNameKey);
}
template <typename Owner>
void setQkActionName(Owner& o, std::optional<std::string> name) {
  qk_trace_internal::setAttribute(o.attributes(), kQKActionNameKey, name ? platform::Value(*name) : platform::Value());
}
template <typename Owner>
std::optional<platform::Dict> qkArgs(const Owner& o) {
  return qk_trace_internal::dictAttribute(o.attributes(), kQKArgsKey);
}
template <typename Owner>
void setQkArgs(Owner& o, std::optional<platform::Dict> args) {
  qk_trace_internal::setAttribute(o.attributes(), kQKArgsKey, args ? platform::Value(*args) : platform::Value());
}
template <typename Owner>
std::optional<platform::Dict> qkProperties(const Owner& o) {
  return qk_trace_internal::dictAttribute(o.attributes(), kQKPropertiesKey);
}
template <typename Owner>
void setQkProperties(Owner& o, std::optional<platform::Dict> properties) {
  qk_trace_internal::setAttribute(o.attributes(), kQKPropertiesKey,
                                  properties ? platform::Value(*properties) : platform::Value());
}
template <typename Owner>
std::shared_ptr<const platform::URL> qkNavUrl(const Owner& o) {
  return o.attributes().get(kQKNavUrlKey).template object<const platform::URL>();
}
template <typename Owner>
void setQkNavUrl(Owner& o, std::optional<platform::URL> url) {
  qk_trace_internal::setAttribute(
      o.attributes(), kQKNavUrlKey,
      url ? platform::Value::object(std::make_shared<const platform::URL>(*url)) : platform::Value());
}
template <typename Owner>
std::optional<std::string> qkPageNameAlias(const Owner& o) {
  return qk_trace_internal::textAttribute(o.attributes(), kQKPageNameAliasKey);
}
template <typename Owner>
void setQkPageNameAlias(Owner& o, std::optional<std::string> alias) {
  qk_trace_internal::setAttribute(o.attributes(), kQKPageNameAliasKey,
                                  alias ? platform::Value(*alias) : platform::Value());
}
template <typename Owner>
std::optional<std::string> qkH5HasCalled(const Owner& o) {
  return qk_trace_internal::textAttribute(o.attributes(), kQKH5HasCalledKey);
}
template <typename Owner>
void setQkH5HasCalled(Owner& o, std::optional<std::string> flag) {
  qk_trace_internal::setAttribute(o.attributes(), kQKH5HasCalledKey, flag ? platform::Value(*flag) : platform::Value());
}
template <typename Owner>
std::optional<std::string> qkHasAppeared(const Owner& o) {
  return qk_trace_internal::textAttribute(o.attributes(), kQKHasAppearedKey);
}
template <typename Owner>
void setQkHasAppeared(Owner& o, std::optional<std::string> flag) {
  qk_trace_internal::setAttribute(o.attributes(), kQKHasAppearedKey, flag ? platform::Value(*flag) : platform::Value());
}

// The page object of an acting view: nothing (fall back to the superview
// chain), a text (the interaction is not traced), a view controller or a
// view standing for the page.
using QKEasyTracePageObject = std::variant<std::monostate, std::string, platform::ViewController*, platform::View*>;

// An application's own page resolver.
class QKEasyTraceDelegate {
 public:
  virtual ~QKEasyTraceDelegate() = default;
  virtual QKEasyTracePageObject queryParentUIViewControllerOrUIView(platform::View& view) = 0;
};

class QKEasyTraceHelper {
 public:
  static QKEasyTraceHelper& sharedHelper();

  bool mIsEasyTraceEnable() const { return enable_.load(); }
  void setMIsEasyTraceEnable(bool on) { enable_.store(on); }
  std::shared_ptr<QKEasyTraceDelegate> mEasyTraceDelegate() const { return delegate_.get(); }
  void setMEasyTraceDelegate(std::shared_ptr<QKEasyTraceDelegate> delegate) { delegate_.set(std::move(delegate)); }

 private:
  std::atomic<bool> enable_{true};
  platform::Guarded<std::shared_ptr<QKEasyTraceDelegate>> delegate_;
};

class QKTrackHookHelper {
 public:
  static constexpr const char* argsKey() { return "qk_args"; }
  static constexpr const char* methodKey() { return "qk_method"; }
  static constexpr const char* hookLogKey() { return "qk_hook_log"; }

  // The rate limit (see above).
  static bool checkHookTime();
  // A button's current title, a text field's or text view's text, a cell's
  // text label's text, cut before the first "("; nothing for other views.
  static std::optional<std::string> getVTag(const platform::View& view);
  // The touch position list: always a new empty list.
  static platform::List formatNSObjectPosition(const platform::View* view);
  // The controller of the first ancestor from the superview up whose next
  // responder is a view controller; none without one.
  static platform::ViewController* loadHookViewController(const platform::View& view);
  // The number with its last decimal digit made 0 (123 -> 120, 7 -> 0).
  static int formatResultNumber(int number);
};

// The tap recogniser's own helper of the category: answers the recogniser
// itself, whatever the action given (nothing calls it yet).
platform::TapGestureRecognizer& formatGestureAction(platform::TapGestureRecognizer& recognizer,
                                                    const platform::Value& action);

class QKEasyTraceHookRegister {
 public:
  // Installs the six replacements once for the process.
  static void hookRegister();
  static bool isRegistered();
  // Test surface: forgets the installation (the UI test driver puts the
  // points back to the plain platform between tests), the rate limit's
  // previous call, the switch (on) and the delegate (none).
  static void clearProcessCache();
};
