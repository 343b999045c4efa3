/*
 * Turns the print service's application-info reply into shared models, answers merchandise lookups
 * over the info the kit controller holds, and defines the task that fetches that info.
 * appInfoFromJSON checks the entry and the name, then the GLWAppInfo constructor reads the
 * "mrchInfo" list through readModels with appMrchInfoFromJSON, which in turn reads each item's
 * retailers. Errors from those inner reads are thrown away rather than reaching the caller.
 * GLWAppInfoTask captures the cobrand when it is built, sends a signed GET, and wraps the parsed
 * GLWAppInfo in a Value. The GLWAppInfoUtils lookups scan the controller's stored appMrchInfoArray
 * in list order.
 */
#include "print/orders/GLWAppInfo.h"

#include <algorithm>

#include "print/GLWWidgetController.h"
#include "print/orders/GLWModelReading.h"

using glw_model::listAt;
using glw_model::readModels;
using glw_model::textAt;
using glw_model::typeIs;
using glw_model::valueAt;
using platform::OptionalError;
using platform::Value;

std::shared_ptr<GLWAppRetailers> GLWAppRetailers::appRetailersFromJSON(const Value& json, OptionalError* error) {
  // The caller's error pointer goes to typeIs, so a wrong type yields nullptr with whatever error
  // typeIs records.
  if (!typeIs(json, "retailerType", error)) return nullptr;
  auto retailer = std::make_shared<GLWAppRetailers>();
  retailer->retailerCode = textAt(json, "retailerCode");
  retailer->retailerName = textAt(json, "retailerName");
  return retailer;
}

// An absent channel list means no channel at all. The match is exact and case-sensitive, so
// "mail_order" does not count as "MAIL_ORDER".
bool GLWAppMrchInfo::hasChannel(const std::string& channel) const {
  return fulfillmentChannels &&
         std::find(fulfillmentChannels->begin(), fulfillmentChannels->end(), channel) != fulfillmentChannels->end();
}

// Compares by the JSON number's own kind. An integer must equal the id exactly, and a real is
// compared after converting the id, so 1001.0 matches 1001. A text or missing id never matches.
bool GLWAppMrchInfo::hasMrchId(std::int64_t id) const {
  if (mrchId.isInteger()) return mrchId.intValue() == id;
  if (mrchId.isReal()) return mrchId.doubleValue() == static_cast<double>(id);
  return false;
}

std::shared_ptr<GLWAppMrchInfo> GLWAppMrchInfo::appMrchInfoFromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "mrchInfoType", error)) return nullptr;
  auto info = std::make_shared<GLWAppMrchInfo>();
  info->mrchId = valueAt(json, "mrchId");
  info->mrchDescription = textAt(json, "mrchDescription");
  info->shortDescription = textAt(json, "mrchShortDescription");
  // Only a list creates the vector, and non-text entries are skipped: ["MAIL_ORDER", 5] gives
  // {"MAIL_ORDER"}. A missing key leaves the vector absent, so hasChannel is false for every
  // channel.
  if (const Value* channels = json.find("fulfillmentChannels"); channels && channels->isList()) {
    info->fulfillmentChannels.emplace();
    for (const auto& c : channels->list())
      if (c.isText()) info->fulfillmentChannels->push_back(c.text());
  }
  // A retailer of the wrong kind leaves the list absent, without an error.
  OptionalError ignored;
  info->retailers = readModels<GLWAppRetailers>(listAt(json, "retailers"), &GLWAppRetailers::appRetailersFromJSON,
                                                &ignored);
  return info;
}

// A "mrchInfo" that is not a list is read as an empty list, and any item error is discarded.
GLWAppInfo::GLWAppInfo(std::optional<std::string> name, const Value& mrchInfo) : appName(std::move(name)) {
  static const platform::List kEmpty;
  OptionalError ignored;
  appMrchInfoArray = readModels<GLWAppMrchInfo>(mrchInfo.isList() ? mrchInfo.list() : kEmpty,
                                                &GLWAppMrchInfo::appMrchInfoFromJSON, &ignored);
}

std::shared_ptr<GLWAppInfo> GLWAppInfo::appInfoFromJSON(const Value& json, OptionalError* error) {
  const auto name = textAt(json, "appName");
  // Both checks must pass. If neither typeIs nor an earlier step has set an error, the caller gets
  // kGLWErrorUnexpectedReply describing the reply. An error that is already set is kept as it is.
  if (!typeIs(json, "appMrchInfoType", error) || !name) {
    if (error && !*error)
      *error = GLWPublisherError(kGLWErrorUnexpectedReply,
                                 GLWProtocolBodyHelper::instance().errorUserInfoForDescription(json));
    return nullptr;
  }
  return std::make_shared<GLWAppInfo>(name, valueAt(json, "mrchInfo"));
}

// The int32 id is widened to int64 for hasMrchId. The first matching item in list order wins, and
// null items are skipped.
std::shared_ptr<GLWAppMrchInfo> GLWAppInfoUtils::getMrchInfoForMrchId(std::int32_t mrchId) {
  const auto& info = GLWWidgetController::sharedController().appInfo();
  if (!info || !info->appMrchInfoArray) return nullptr;
  for (const auto& item : *info->appMrchInfoArray)
    if (item && item->hasMrchId(mrchId)) return item;
  return nullptr;
}

bool GLWAppInfoUtils::mrchHasPickup(std::int32_t mrchId, OptionalError*) {
  // The retail switch is checked first, so pickup is false even when an item lists
  // "RETAIL_PICKUP".
  if (!GLWWidgetController::sharedController().shouldShowretail()) return false;
  auto item = getMrchInfoForMrchId(mrchId);
  return item && item->hasChannel("RETAIL_PICKUP");
}

bool GLWAppInfoUtils::mrchHasMailOrder(std::int32_t mrchId, OptionalError*) {
  auto item = getMrchInfoForMrchId(mrchId);
  return item && item->hasChannel("MAIL_ORDER");
}

GLWAppInfoTask::GLWAppInfoTask(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> appKey,
                               std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), appKey_(std::move(appKey)) {
  // Throws before the cobrand is read, because a null authentication has nothing to read it from.
  if (!auth_) throw GLWException("GLWException", "Please use initWithAuth:appKey:delegate:");
  cobrand_ = auth_->cobrand();
  successSel_ = kGLWAppInfoSucceeded;
  failedSel_ = kGLWAppInfoFailed;
}

std::optional<platform::URLRequest> GLWAppInfoTask::createURLRequest() {
  // The cobrand is appended without escaping, so a comma in it reaches the service unchanged.
  auto url = restURL("/services/rest/v2/appMrchInfo?glw_cobrand=" + cobrand_);
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  // Signing adds the Authorization header, which the tests expect as "OAuth " followed by a live
  // token.
  auth_->signedFetchAuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWAppInfoTask::responseFromJSON(const Value& json, OptionalError* error) {
  auto info = GLWAppInfo::appInfoFromJSON(json, error);
  // A failed read leaves its error in *error and produces no value.
  if (!info) return std::nullopt;
  return Value::object(info);
}
