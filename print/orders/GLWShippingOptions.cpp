/*
 * Reads the print service's shipping-options JSON into shared models, fetches that JSON with a
 * signed GET task, and picks the methods checkout may offer. The three readers nest:
 * shippingOptionsFromJson checks the top mark and passes the merchant array to
 * shippingMrchFromJson, which passes each merchant's method array to mrchShippingOptionsFromJson,
 * and all of them write into the one caller error. GLWShippingOptionsWrapper builds the task with
 * itself as delegate. The task reports by selector through performWithObject or performWithError,
 * and a success is stored in the controller's cache before the wrapper's delegate hears of it.
 * GLWShippingOptionUtils reads that cache with the current project and order address, so it offers
 * nothing until the cache holds options.
 */
#include "print/orders/GLWShippingOptions.h"


#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWModelReading.h"
#include "print/orders/GLWProjectBase.h"
#include "print/recipients/GLWAddress.h"

using glw_model::textAt;
using glw_model::typeIs;
using glw_model::valueAt;
using platform::OptionalError;
using platform::Value;

namespace {

// Keeps the first error of an element in `error` (an error once set stays).
void note(OptionalError* error, const OptionalError& e) {
  // An unset `e` leaves `*error` alone, so a later clean element never clears it. A later error
  // overwrites the value of an earlier one, but the error stays set.
  if (error && e) *error = e;
}

// Gives a merchant id as an integer only when wholeInt64 accepts its double. The test shows 1e19,
// -1e19 and 6e42 give no match, so such ids never equal a product id.
std::optional<std::int64_t> asInteger(const Value& v) {
  // Lists, objects and other kinds give nothing, and callers then fall back to the id's text or
  // treat it as no match.
  if (!v.isNumber() && !v.isText()) return std::nullopt;
  return glw_model::wholeInt64(v.doubleValue());
}

}  // namespace

std::optional<std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>>>
GLWShippingOptionsMrchShippingOptions::mrchShippingOptionsFromJson(const Value& json, OptionalError* error) {
  // A missing or non-list array gives nullopt rather than an empty list, so callers can tell "no
  // array" from "empty array".
  if (!json.isList()) return std::nullopt;
  std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>> out;
  for (const auto& element : json.list()) {
    // A fresh error per element, so only a failed mark is passed on through note().
    OptionalError e;
    if (!typeIs(element, "mrchShippingOption", &e)) {
      note(error, e);
      continue;
    }
    auto code = textAt(element, "shippingCode");
    // "FFC" is dropped before its prices are read, so a bad price on it sets no error.
    if (code == "FFC") continue;
    OptionalError priceError;
    // A price error is recorded, but the method is still kept with whatever price the reader
    // returned.
    auto price = GLWTagValuePrice::priceInformationFromJSON(valueAt(element, "shippingPrices"), &priceError);
    note(error, priceError);
    out.push_back(std::make_shared<GLWShippingOptionsMrchShippingOptions>(std::move(code), textAt(element, "description"),
                                                                          std::move(price)));
  }
  return out;
}

std::optional<std::vector<std::shared_ptr<GLWShippingOptionsShippingMrch>>>
GLWShippingOptionsShippingMrch::shippingMrchFromJson(const Value& json, OptionalError* error) {
  // Same rule as the method reader: no list gives nullopt.
  if (!json.isList()) return std::nullopt;
  std::vector<std::shared_ptr<GLWShippingOptionsShippingMrch>> out;
  for (const auto& element : json.list()) {
    OptionalError e;
    if (!typeIs(element, "shippingMrch", &e)) {
      note(error, e);
      continue;
    }
    // The caller's `error` goes straight into the nested reader, so a bad method inside any
    // merchant marks the whole answer as failed.
    out.push_back(std::make_shared<GLWShippingOptionsShippingMrch>(
        valueAt(element, "mrchId"),
        GLWShippingOptionsMrchShippingOptions::mrchShippingOptionsFromJson(valueAt(element, "mrchIdShippingOptions"),
                                                                           error)));
  }
  return out;
}

std::shared_ptr<GLWShippingOptions> GLWShippingOptions::shippingOptionsFromJson(const Value& json,
                                                                                OptionalError* error) {
  // typeIs writes its error straight into the caller's error, and no model is built for another
  // kind of answer.
  if (!typeIs(json, "shippingOptions", error)) return nullptr;
  return std::make_shared<GLWShippingOptions>(
      textAt(json, "currencyCode"), textAt(json, "locale"), valueAt(json, "invalidMrchIds"),
      GLWShippingOptionsShippingMrch::shippingMrchFromJson(valueAt(json, "shippingMrchIds"), error));
}

// ---- the task ----

GLWShippingOptionsTask::GLWShippingOptionsTask(std::shared_ptr<GLWAuthentication> auth, std::string mrchInfoList,
                                               std::string locale, std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)),
      mrchInfoList_(std::move(mrchInfoList)),
      locale_(std::move(locale)) {
  // The delegating base takes `auth` by move, so the check reads the base's `auth_`. A null
  // authentication is a misuse and throws instead of returning an error.
  if (!auth_) throw GLWException("GLWException", "Please use initWithAuth:mrchInfoList:locale:delegate:");
  // The selectors under which the base task reports success and failure to the delegate.
  successSel_ = kGLWShippingOptionsSucceeded;
  failedSel_ = kGLWShippingOptionsFailed;
}

std::optional<platform::URLRequest> GLWShippingOptionsTask::createURLRequest() {
  // Both values are joined in as they stand, so "1001,4242" reaches the service with its comma
  // unescaped.
  auto url = restURL(std::string(kGLWShippingOptionsPath) + "?locale=" + locale_ + "&shippingMrchIds=" + mrchInfoList_);
  // When restURL gives no URL, no request is made.
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  auth_->signedFetchAuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWShippingOptionsTask::responseFromJSON(const Value& json, OptionalError* error) {
  // The reader may set `error` yet still return options, and the task then reports the error.
  auto options = GLWShippingOptions::shippingOptionsFromJson(json, error);
  if (!options) return std::nullopt;
  return Value::object(options);
}

// ---- the wrapper ----

GLWShippingOptionsWrapper::GLWShippingOptionsWrapper() {
  const auto& project = GLWWidgetController::sharedController().project();
  // The id is written as decimal text; without a project, `mrchIdsStr` stays empty and the query
  // carries no id.
  if (project) mrchIdsStr = std::to_string(project->getMrchId());
}

GLWShippingOptionsWrapper::GLWShippingOptionsWrapper(std::shared_ptr<GLWShippingOptionsWrapperDelegate> d)
    : GLWShippingOptionsWrapper() {
  delegate = std::move(d);
}

std::shared_ptr<GLWShippingOptionsTask> GLWShippingOptionsWrapper::buildShippingOptionTask() {
  auto& controller = GLWWidgetController::sharedController();
  // shared_from_this needs the wrapper to be owned by a shared_ptr already; the task then keeps it
  // alive until it answers.
  return std::make_shared<GLWShippingOptionsTask>(controller.auth(), mrchIdsStr, controller.globalLocale(),
                                                  shared_from_this());
}

GLWShippingOptionsSummary GLWShippingOptionsWrapper::shippingOptionsDataToDictionary(const GLWShippingOptions& options) {
  GLWShippingOptionsSummary summary;
  // With no merchant list, the summary is an empty map.
  if (!options.shippingMrchIds) return summary;
  for (const auto& mrch : *options.shippingMrchIds) {
    std::vector<std::string> codes;
    if (mrch->mrchIdShippingOptions)
      for (const auto& method : *mrch->mrchIdShippingOptions) codes.push_back(method->shippingCode.value_or(""));
    const auto id = asInteger(mrch->mrchId);
    // A whole-integer id gives a key like "1001"; otherwise the id's own text is used (Value(1e19)
    // gives "1e+19"). A later merchant with the same key replaces the earlier codes.
    summary[id ? std::to_string(*id) : mrch->mrchId.stringValue()] = std::move(codes);
  }
  return summary;
}

void GLWShippingOptionsWrapper::shippingOptionsSucceededWithData(const std::shared_ptr<GLWShippingOptions>& options) {
  // The cache is written before any delegate check, so it changes even when no delegate hears of
  // it.
  GLWWidgetController::sharedController().setShippingOptions(options);
  if (!delegate) return;
  // Only one success call is made: data when the delegate offers it, otherwise the summary,
  // otherwise nothing.
  if (delegate->respondsToShippingOptionsWrapperSucceededWithData())
    delegate->shippingOptionsWrapperSucceededWithData(options);
  else if (delegate->respondsToShippingOptionsWrapperSucceededWithOptions())
    delegate->shippingOptionsWrapperSucceededWithOptions(options ? shippingOptionsDataToDictionary(*options)
                                                                 : GLWShippingOptionsSummary{});
}

void GLWShippingOptionsWrapper::shippingOptionsFailedWithError(const platform::Error& error) {
  if (delegate) delegate->shippingOptionsWrapperFailedWithError(error);
}

bool GLWShippingOptionsWrapper::respondsTo(std::string_view selector) const {
  // Only the two shipping selectors are accepted; any other selector is never delivered.
  return selector == kGLWShippingOptionsSucceeded || selector == kGLWShippingOptionsFailed;
}

void GLWShippingOptionsWrapper::performWithObject(std::string_view selector, const Value& object) {
  if (selector != kGLWShippingOptionsSucceeded) return;
  // A success object that is not GLWShippingOptions is turned into an unexpected-reply failure, so
  // the cache is left as it was.
  if (auto options = object.object<GLWShippingOptions>())
    shippingOptionsSucceededWithData(options);
  else
    shippingOptionsFailedWithError(platform::Error(kGLWPublisherAuthDomain, kGLWErrorUnexpectedReply));
}

void GLWShippingOptionsWrapper::performWithError(std::string_view selector, const platform::Error& error) {
  if (selector == kGLWShippingOptionsFailed) shippingOptionsFailedWithError(error);
}

// ---- the methods to offer ----

std::shared_ptr<GLWShippingOptionsShippingMrch> GLWShippingOptionUtils::getShippingOptionsForMrch(std::int64_t mrchId) {
  // Reads only the cache; this call never starts a fetch.
  const auto& cached = GLWWidgetController::sharedController().shippingOptions();
  if (!cached || !cached->shippingMrchIds) return nullptr;
  for (const auto& mrch : *cached->shippingMrchIds)
    if (asInteger(mrch->mrchId) == mrchId) return mrch;
  return nullptr;
}

std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>> GLWShippingOptionUtils::getShippingOptionsArray() {
  auto& controller = GLWWidgetController::sharedController();
  std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>> result;
  const auto& project = controller.project();
  if (!project) return result;
  const std::int64_t mrchId = project->getMrchId();
  auto mrch = getShippingOptionsForMrch(mrchId);
  if (!mrch || !mrch->mrchIdShippingOptions) return result;
  // The "UIN" and "CDN" methods are held aside, because they are offered only for a foreign
  // address.
  std::shared_ptr<GLWShippingOptionsMrchShippingOptions> international, canada;
  for (const auto& method : *mrch->mrchIdShippingOptions) {
    const std::string code = method->shippingCode.value_or("");
    if (code == "UIN")
      international = method;
    else if (code == "CDN")
      canada = method;
    else if (code == "COD")
      continue;
    else if (mrchId != kGLWTwoDayOnlyMrchId || code == "ASD")
      result.push_back(method);
  }
  const auto& address = controller.orderAddress();
  // With no order address, the domestic list is returned.
  if (!address) return result;
  const std::optional<std::string> country = address->address ? address->address->country : std::nullopt;
  // The country may be nullopt when the address has no address part; the test shows both "CN" and
  // "cn" count as domestic.
  if (GLWUIUtils::isShippingCountryDomestic(country, false)) return result;
  // A foreign address drops every domestic method.
  result.clear();
  // "CA" without "CDN" falls through to "UIN", and a foreign address with neither method gets an
  // empty list.
  if (country == "CA" && canada)
    result.push_back(canada);
  else if (international)
    result.push_back(international);
  return result;
}
