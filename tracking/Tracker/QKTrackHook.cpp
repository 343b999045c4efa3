/*
 * Wraps six UI hook points so that each one runs the platform behaviour and, while tracing is on,
 * reports clicks and page enters and leaves to QK. A control action, a view or tap touch end, or a
 * cell selection finds its page through the delegate or the superview walk. It then builds a name
 * and arguments from the object attributes and calls QK::ctrlClicked. Control, view and tap hooks
 * share one 100 ms rate limit kept in a process-wide atomic. The helper singleton holds the switch
 * and the delegate, read at each call. hookRegister must run before anything is reported, and
 * clearProcessCache resets the registration flag, the limit, the switch and the delegate.
 */
#include "tracking/Tracker/QKTrackHook.h"

#include <mutex>

#include "platform/core/identity.h"
#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/hook_points.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "tracking/Tracker/QK.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKNavigationDelegateHelper.h"
#include "tracking/Tracker/QKUtils.h"

using platform::Dict;
using platform::Value;

// ---- attributes ----

std::optional<std::string> qk_trace_internal::textAttribute(const platform::ObjectAttributes& attributes,
                                                            const char* key) {
  // Any other kind of stored value, such as a dict or an object, reads as nothing, the same as an
  // absent key.
  const Value value = attributes.get(key);
  return value.isText() ? std::optional<std::string>(value.text()) : std::nullopt;
}

// A stored value that is not a dict reads as nothing, so a text under kQKArgsKey gives no
// arguments.
std::optional<Dict> qk_trace_internal::dictAttribute(const platform::ObjectAttributes& attributes, const char* key) {
  const Value value = attributes.get(key);
  return value.isDict() ? std::optional<Dict>(value.dict()) : std::nullopt;
}

void qk_trace_internal::setAttribute(platform::ObjectAttributes& attributes, const char* key, Value value) {
  // A null value removes the key; this is how every setQk function clears an attribute when given
  // nullopt.
  if (value.isNull()) {
    attributes.remove(key);
  } else {
    attributes.set(key, std::move(value));
  }
}

// ---- helper ----

QKEasyTraceHelper& QKEasyTraceHelper::sharedHelper() {
  // The function-local static makes the first construction safe when called from several threads
  // at once.
  static QKEasyTraceHelper* helper = new QKEasyTraceHelper;  // read by hooks until the process ends
  return *helper;
}

namespace {

constexpr const char* kTag = "qk_hook_log";
constexpr const char* kEasyTrace = "easy_trace";
constexpr const char* kInvalidControlName = "_easy_trace_invalid_control_name";
// This is in milliseconds of QKUtils::millseconds, the smallest gap between two calls that
// checkHookTime lets through.
constexpr std::int64_t kHookInterval = 100;

std::atomic<std::int64_t>& previousHookTime() {
  // It starts at 0, so the first call passes whenever the clock already reads 100 or more.
  static std::atomic<std::int64_t> time{0};
  return time;
}

// The switch is read on every call, so turning it off affects the next hook; hookSendAction reads
// it both before and after the action.
bool tracing() { return QKEasyTraceHelper::sharedHelper().mIsEasyTraceEnable(); }

// The arguments as one text, for the dev lines only.
std::string describe(const Dict& args) {
  Dict printable;
  // Object values become their class name so that the dict can be serialised; a failed
  // serialisation yields an empty string.
  for (const auto& [key, value] : args) printable[key] = value.isObject() ? Value(value.objectClassName()) : value;
  return platform::JSONSerialization::stringWithJSONObject(Value(printable)).value_or("");
}

// What a hook notes of its page object before the platform behaviour runs.
struct PageInfo {
  std::string className;
  std::string hash;
  std::shared_ptr<const platform::URL> navUrl;
  std::optional<Dict> properties;
  std::optional<std::string> alias;
};

PageInfo infoOf(const platform::ViewController& controller) {
  // The hash is the identity hash written in decimal, and it is what ties the enter, leave and
  // clicks of one controller instance together.
  return {controller.className(), std::to_string(platform::identityHash(controller)), qkNavUrl(controller),
          qkProperties(controller), qkPageNameAlias(controller)};
}

PageInfo infoOf(const platform::View& view) {
  // A view has no properties here, so a page resolved to a view never sends
  // "_easy_trace_update_properties_obj".
  return {view.className(), std::to_string(platform::identityHash(view)), qkNavUrl(view), std::nullopt,
          qkPageNameAlias(view)};
}

// The page keys; the alias only when not empty with `aliasNotEmpty`.
void addPageKeys(Dict& args, const PageInfo& page, bool aliasNotEmpty) {
  args["_easy_trace_vc_object_hash_value"] = page.hash;
  if (page.navUrl) args["_easy_trace_vc_object_navurl_value"] = Value::object(page.navUrl);
  if (page.properties) args["_easy_trace_update_properties_obj"] = *page.properties;
  // Enter and leave pass true and drop an empty alias, while clicks pass false and send an empty
  // alias as "".
  if (page.alias && (!aliasNotEmpty || !page.alias->empty())) args["_easy_trace_page_name_alias_value"] = *page.alias;
}

// The result of asking for the page of an acting view.
struct Resolution {
  bool notTraced = false;  // the delegate answered a text
  std::optional<PageInfo> page;
};

// A monostate, or a null pointer in either pointer alternative, leaves both fields unset, and
// fallBack then walks the superviews.
Resolution resolved(const QKEasyTracePageObject& answer) {
  Resolution r;
  if (std::holds_alternative<std::string>(answer)) {
    r.notTraced = true;
  } else if (auto* const* controller = std::get_if<platform::ViewController*>(&answer); controller && *controller) {
    r.page = infoOf(**controller);
  } else if (auto* const* view = std::get_if<platform::View*>(&answer); view && *view) {
    r.page = infoOf(**view);
  }
  return r;
}

QKEasyTracePageObject askDelegate(platform::View& view) {
  auto delegate = QKEasyTraceHelper::sharedHelper().mEasyTraceDelegate();
  // Without a delegate the answer is a monostate, so the ancestor walk decides the page.
  return delegate ? delegate->queryParentUIViewControllerOrUIView(view) : QKEasyTracePageObject{};
}

Resolution fallBack(Resolution r, const platform::View& view) {
  // Only an empty resolution walks the ancestors; a text answer or a page from the delegate is
  // returned unchanged.
  if (r.notTraced || r.page) return r;
  if (auto* controller = QKTrackHookHelper::loadHookViewController(view)) r.page = infoOf(*controller);
  return r;
}

Resolution resolvePage(platform::View& view) { return fallBack(resolved(askDelegate(view)), view); }

// The arguments of a click: the object's `qkArgs` (then cleared) and the keys.
template <typename Owner>
Dict clickArgs(Owner& owner, const PageInfo& page, const std::string& name, bool derived) {
  Dict args = qkArgs(owner).value_or(Dict{});
  // The arguments are removed once read, so the next click on the same object sends none unless
  // they are set again. The keys written below override any entries of the same name.
  setQkArgs(owner, std::nullopt);
  args["_easy_trace_vc_name"] = page.className;
  args["_easy_trace_ac_name"] = name;
  // This is 1 when the name comes from the selector, the class or "function_name", and 0 when
  // qkActionName supplied it.
  args["_easy_trace_is_method_name"] = derived ? 1 : 0;
  args["_easy_trace_flag"] = "yes";
  addPageKeys(args, page, false);
  return args;
}

// The object's `qkActionName` when not empty, else `derived` (and true).
template <typename Owner>
std::pair<std::string, bool> actionName(const Owner& owner, std::string derived) {
  std::optional<std::string> given = qkActionName(owner);
  // An empty qkActionName counts as absent, so the derived name is used.
  if (given && !given->empty()) return {std::move(*given), false};
  return {std::move(derived), true};
}

// The action's selector with its first ":" removed.
std::string selectorName(const std::string& selector) {
  std::string name = selector;
  // Only the first colon goes: "tap:with:" becomes "tapwith:".
  if (const auto colon = name.find(':'); colon != std::string::npos) name.erase(colon, 1);
  return name;
}

// The object kept alive across the platform behaviour (when something owns it).
template <typename T>
auto keepAlive(T& object) {
  // This needs T to derive from enable_shared_from_this. If no shared_ptr owns the object, lock
  // gives null and nothing is held. Otherwise the object outlives a platform call that drops its
  // last owner.
  return object.weak_from_this().lock();
}

// ---- the replacements ----

void hookSendAction(const std::function<void(platform::Control&, const platform::ControlAction&,
                                             const platform::Event*)>& platformAction,
                    platform::Control& control, const platform::ControlAction& action, const platform::Event* event) {
  // With tracing off, the action runs with no page lookup and no logging.
  if (!tracing()) {
    platformAction(control, action, event);
    return;
  }
  auto keep = keepAlive(control);
  // The page is resolved before the action runs, so changes the action makes to the view hierarchy
  // do not alter the reported page.
  const Resolution r = resolvePage(control);
  if (r.notTraced || !r.page) {
    if (r.notTraced) {
      QKLogger::i(2, kTag, "UIControl abort, viewcontroller is nsstring");
    } else {
      QKLogger::i(2, kTag, "UIControl abort, viewcontroller is nil");
    }
    platformAction(control, action, event);
    return;
  }
  QKLogger::i(2, kTag, "UIControl start");
  platformAction(control, action, event);
  if (!tracing()) return;
  // The limit is consulted only on this path and after the action, so the aborted paths above
  // leave the previous time untouched.
  if (!QKTrackHookHelper::checkHookTime()) {
    QKLogger::i(2, kTag, "UIControl abort, time interval not allow");
    return;
  }
  const auto [name, derived] = actionName(control, selectorName(action.name));
  Dict args = clickArgs(control, *r.page, name, derived);
  // An empty vtag is left out.
  if (auto vtag = QKTrackHookHelper::getVTag(control); vtag && !vtag->empty()) args["vtag"] = *vtag;
  QK::ctrlClicked(kEasyTrace, args);
}

void hookViewTouchesEnded(const std::function<void(platform::View&, const platform::TouchList&,
                                                   const platform::Event*)>& platformTouchesEnded,
                          platform::View& view, const platform::TouchList& touches, const platform::Event* event) {
  // Here the limit is checked first, so every traced call moves the previous time, even one that
  // later aborts.
  if (!tracing() || !QKTrackHookHelper::checkHookTime()) {
    platformTouchesEnded(view, touches, event);
    return;
  }
  auto keep = keepAlive(view);
  // Only the first touch's view is used; no touches, or a null first touch, leads to the nil abort
  // after the platform call.
  platform::View* touched = touches.empty() || !touches.front() ? nullptr : touches.front()->view();
  auto keepTouched = touched ? keepAlive(*touched) : nullptr;
  const Resolution r = touched ? resolvePage(*touched) : Resolution{};
  if (r.notTraced) {
    QKLogger::i(2, kTag, "UIView abort, viewcontroller is nsstring");
    platformTouchesEnded(view, touches, event);
    return;
  }
  platformTouchesEnded(view, touches, event);
  // The name comes from the receiving view, not from the touched view that gave the page.
  std::string name = qkActionName(view).value_or("");
  if (name.empty()) {
    QKLogger::i(1, kTag, "UIView abort, qkActionName is nsstring");
    name = kInvalidControlName;
  }
  // The page is checked after the name, so a missing name is logged even when nothing is reported.
  if (!r.page) {
    QKLogger::i(2, kTag, "UIView abort, viewcontroller is nil");
    return;
  }
  // The placeholder name is still sent with derived 0.
  const Dict args = clickArgs(view, *r.page, name, false);
  QK::ctrlClicked(kEasyTrace, args);
  // The arguments are described only in dev builds, so the JSON serialisation costs nothing
  // otherwise.
  if (QKLogger::isDev()) QKLogger::i(2, kTag, "UIView end : %@ | %@ | %@ | %i", r.page->className, name, describe(args), 0);
}

void hookTapTouchesEnded(const std::function<void(platform::TapGestureRecognizer&, const platform::TouchList&,
                                                  const platform::Event&)>& platformTouchesEnded,
                         platform::TapGestureRecognizer& recognizer, const platform::TouchList& touches,
                         const platform::Event& event) {
  if (!tracing()) {
    platformTouchesEnded(recognizer, touches, event);
    return;
  }
  // On a rejected call the platform behaviour still runs before the abort is logged.
  if (!QKTrackHookHelper::checkHookTime()) {
    platformTouchesEnded(recognizer, touches, event);
    QKLogger::i(2, kTag, "UITapGestureRecognizer abort, time interval not allow");
    return;
  }
  // The start time feeds only the cost line logged in dev.
  const std::int64_t began = QKUtils::millseconds();
  QKLogger::i(2, kTag, "UITapGestureRecognizer start");
  auto keep = keepAlive(recognizer);
  platform::View* touched = touches.empty() || !touches.front() ? nullptr : touches.front()->view();
  auto keepTouched = touched ? keepAlive(*touched) : nullptr;
  // With formatNSObjectPosition as shown, this is an empty list.
  const platform::List position = QKTrackHookHelper::formatNSObjectPosition(touched);
  const Resolution r = touched ? resolvePage(*touched) : Resolution{};
  platformTouchesEnded(recognizer, touches, event);
  // The name is read after the platform call, so a qkActionName set by the recogniser's own action
  // during that call is used.
  const auto [name, derived] = actionName(recognizer, "function_name");
  if (r.notTraced) {
    QKLogger::i(2, kTag, "UITapGestureRecognizer abort, viewcontroller is nsstring");
    return;
  }
  if (!r.page) {
    QKLogger::i(2, kTag, "UITapGestureRecognizer abort, viewcontroller is nil");
    return;
  }
  Dict args = clickArgs(recognizer, *r.page, name, derived);
  args["_easy_trace_xy_point"] = position;
  QK::ctrlClicked(kEasyTrace, args);
  if (QKLogger::isDev()) {
    QKLogger::i(2, kTag, "UITapGestureRecognizer end : %@ | %@ | %@ | %@ | %i", r.page->className, name, std::string("()"),
                describe(args), derived ? 1 : 0);
    QKLogger::i(2, kTag, "UITapGestureRecognizer easy_trace cost time : %lld",
                static_cast<long long>(QKUtils::millseconds() - began));
  }
}

void hookCellSetSelected(const std::function<void(platform::TableViewCell&, bool, bool)>& platformSetSelected,
                         platform::TableViewCell& cell, bool selected, bool animated) {
  auto keep = keepAlive(cell);
  // The delegate is asked before the platform call, for deselections and with tracing off too;
  // this hook has no rate limit.
  const Resolution asked = resolved(askDelegate(cell));
  platformSetSelected(cell, selected, animated);
  // A deselection, or tracing off, ends here after the platform behaviour.
  if (!selected || !tracing()) return;
  const std::int64_t began = QKUtils::millseconds();
  QKLogger::i(2, kTag, "UITableViewCell start");
  const platform::List position = QKTrackHookHelper::formatNSObjectPosition(&cell);
  if (asked.notTraced) {
    QKLogger::i(2, kTag, "UITableViewCell abort, viewcontroller is nsstring");
    return;
  }
  // The ancestor walk runs only now, after the selection, on the hierarchy as it then stands.
  const Resolution r = fallBack(asked, cell);
  if (!r.page) {
    QKLogger::i(2, kTag, "UITableViewCell abort, viewcontroller is nil");
    return;
  }
  const auto [name, derived] = actionName(cell, cell.className());
  Dict args = clickArgs(cell, *r.page, name, derived);
  if (auto vtag = QKTrackHookHelper::getVTag(cell); vtag && !vtag->empty()) args["vtag"] = *vtag;
  args["_easy_trace_xy_point"] = position;
  QK::ctrlClicked(kEasyTrace, args);
  if (QKLogger::isDev()) {
    QKLogger::i(2, kTag, "UITableViewCell end : %@ | %@ | %@ | %@ | %i", r.page->className, name, std::string("()"),
                describe(args), derived ? 1 : 0);
    QKLogger::i(2, kTag, "UITableViewCell easy_trace cost time : %lld",
                static_cast<long long>(QKUtils::millseconds() - began));
  }
}

// A page enter (appearance) or leave (disappearance) of the controller.
void didActionProcess(platform::ViewController& controller, bool leave) {
  QKLogger::i(2, kTag, "UIViewController start");
  const std::string name = controller.className();
  // Unlike a click, the arguments stay on the controller and are sent again at every enter and
  // leave.
  Dict args = qkArgs(controller).value_or(Dict{});
  args["_easy_trace_flag"] = "yes";
  addPageKeys(args, infoOf(controller), true);
  if (leave) {
    if (auto h5 = qkH5HasCalled(controller)) args["_easy_trace_vc_h5_has_called"] = *h5;
    // The flag is sent at one leave only; the next leave lacks it unless it is set again.
    setQkH5HasCalled(controller, std::nullopt);
    QK::pageLeave(name, args);
  } else {
    // The first appearance stores "1" and sends no key, and later appearances send "1". So appear,
    // disappear, appear gives the key only on the second enter.
    if (auto appeared = qkHasAppeared(controller)) {
      args["_easy_trace_vc_has_appeared"] = *appeared;
    } else {
      setQkHasAppeared(controller, "1");
    }
    QK::pageEnter(name, args);
  }
  if (QKLogger::isDev()) QKLogger::i(2, kTag, "UIViewController end : %@ | %@", name, describe(args));
}

void hookViewDidAppear(const std::function<void(platform::ViewController&, bool)>& platformDidAppear,
                       platform::ViewController& controller, bool animated) {
  auto keep = keepAlive(controller);
  // The platform call comes first, and the record follows only while tracing is on.
  platformDidAppear(controller, animated);
  if (tracing()) didActionProcess(controller, false);
}

void hookViewDidDisappear(const std::function<void(platform::ViewController&, bool)>& platformDidDisappear,
                          platform::ViewController& controller, bool animated) {
  auto keep = keepAlive(controller);
  platformDidDisappear(controller, animated);
  if (tracing()) didActionProcess(controller, true);
}

// The mutex guards only the flag; installing happens outside it.
struct Registration {
  std::mutex mu;
  bool registered = false;
};

Registration& registration() {
  static Registration* r = new Registration;  // read by hooks until the process ends
  return *r;
}

}  // namespace

// ---- QKTrackHookHelper ----

bool QKTrackHookHelper::checkHookTime() {
  const std::int64_t now = QKUtils::millseconds();
  // Every call stores its time. With calls at 1000, 1050 and 1120 ms, the second fails (50) and so
  // does the third (70, measured from 1050, not from 1000).
  const std::int64_t previous = previousHookTime().exchange(now);
  return now - previous >= kHookInterval;
}

std::optional<std::string> QKTrackHookHelper::getVTag(const platform::View& view) {
  std::optional<std::string> text;
  // The first matching type wins, in the order button, text field, text view, cell.
  if (auto* button = dynamic_cast<const platform::Button*>(&view)) {
    text = button->currentTitle();
  } else if (auto* field = dynamic_cast<const platform::TextField*>(&view)) {
    text = field->text();
  } else if (auto* textView = dynamic_cast<const platform::TextView*>(&view)) {
    text = textView->text();
  } else if (auto* cell = dynamic_cast<const platform::TableViewCell*>(&view)) {
    text = cell->textLabel().text();
  }
  if (text) {
    // "Save (3)" becomes "Save ", including the space; text without "(" is kept whole.
    if (const auto bracket = text->find('('); bracket != std::string::npos) text->resize(bracket);
  }
  return text;
}

platform::List QKTrackHookHelper::formatNSObjectPosition(const platform::View*) { return platform::List{}; }

platform::ViewController* QKTrackHookHelper::loadHookViewController(const platform::View& view) {
  // The walk starts at the superview, so the view's own next responder is never checked.
  for (platform::View* ancestor = view.superview(); ancestor; ancestor = ancestor->superview()) {
    if (auto* controller = dynamic_cast<platform::ViewController*>(ancestor->nextResponder())) return controller;
  }
  return nullptr;
}

int QKTrackHookHelper::formatResultNumber(int number) {
  std::string digits = std::to_string(number);
  // Only the last character of the decimal text is replaced: -45 gives "-40" and -40, and -7 gives
  // "-0" and 0.
  digits.back() = '0';
  return std::stoi(digits);
}

platform::TapGestureRecognizer& formatGestureAction(platform::TapGestureRecognizer& recognizer,
                                                    const platform::Value&) {
  return recognizer;
}

// ---- QKEasyTraceHookRegister ----

void QKEasyTraceHookRegister::hookRegister() {
  {
    Registration& r = registration();
    std::lock_guard hold(r.mu);
    if (r.registered) return;
    // The flag is set before installing, so a concurrent second caller returns at once, even while
    // the first is still installing.
    r.registered = true;
  }
  auto& points = platform::HookPoints::shared();
  // Each replacement wraps the platform behaviour at its point; the order matches the header.
  points.tapTouchesEnded.installAround(hookTapTouchesEnded);
  points.sendAction.installAround(hookSendAction);
  points.cellSetSelected.installAround(hookCellSetSelected);
  points.viewDidAppear.installAround(hookViewDidAppear);
  points.viewDidDisappear.installAround(hookViewDidDisappear);
  points.viewTouchesEnded.installAround(hookViewTouchesEnded);
  // Navigation controllers are observed only on this first registration.
  QKNavigationDelegateHelper::sharedHelper()->observeNavigationControllers();
}

bool QKEasyTraceHookRegister::isRegistered() {
  Registration& r = registration();
  std::lock_guard hold(r.mu);
  // This is true from the start of the first hookRegister, before its installs finish.
  return r.registered;
}

void QKEasyTraceHookRegister::clearProcessCache() {
  {
    Registration& r = registration();
    std::lock_guard hold(r.mu);
    // Only the flag is reset; nothing here removes the installed replacements, so a later
    // hookRegister installs them again.
    r.registered = false;
  }
  // A stored 0 lets the next rate-limited call pass whenever the clock reads at least 100.
  previousHookTime().store(0);
  QKEasyTraceHelper::sharedHelper().setMIsEasyTraceEnable(true);
  QKEasyTraceHelper::sharedHelper().setMEasyTraceDelegate(nullptr);
}
