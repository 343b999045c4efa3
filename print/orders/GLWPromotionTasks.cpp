/*
 * Implements the three promotion tasks on top of GLWPublisherTask. Each constructor stores the
 * success and failure selectors that the delegate is called with. createURLRequest builds the
 * request, or returns none when a precondition fails. The reply becomes a Value that the static
 * helpers (mappingIn, grantsIn, promotionsIn) unpack again. The mapping and account tasks override
 * finished to read the body themselves, XML and a nested JSON path; the grant task overrides only
 * responseFromJSON. Every finished path first stores a null Value, so a failure never carries an
 * earlier payload.
 */
#include "print/orders/GLWPromotionTasks.h"

#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWJson.h"
#include "print/Networking/GLWOAuth2.h"
#include "service/Core/Env/QMEnvConfig.h"

using platform::Dict;
using platform::List;
using platform::OptionalError;
using platform::Value;

// ---- mapping ----

GLWPromotionsMappingTask::GLWPromotionsMappingTask(std::shared_ptr<GLWAuthentication> auth, std::string appKey,
                                                   std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), appKey_(std::move(appKey)) {
  // These selector texts are the same constants GLWPromotionsWrapper::respondsTo compares against,
  // so both sides change together.
  successSel_ = kGLWPromotionsMappingSucceeded;
  failedSel_ = kGLWPromotionsMappingFailed;
}

std::optional<std::string> GLWPromotionsMappingTask::mappingURL() {
  const Value setting = QMEnvConfig::defaultConfig()->currentEnvValueForKey(kGLWDeveloperSiteSetting);
  if (!setting.isText()) return std::nullopt;
  auto site = platform::URL::parse(setting.text());
  // A setting that is not text, that does not parse, or that has an empty scheme or no host yields
  // none, and createURLRequest turns that into no request.
  if (!site || site->scheme().empty() || !site->host() || site->host()->empty()) return std::nullopt;
  std::string base = site->scheme() + "://" + *site->host();
  if (site->port()) base += ":" + std::to_string(*site->port());
  return base + kGLWPromotionsMappingPath;
}

// Gives nullptr for the null Value that finished stores for an empty body.
std::shared_ptr<GLWPromotionsMapping> GLWPromotionsMappingTask::mappingIn(const Value& data) {
  return data.object<GLWPromotionsMapping>();
}

std::optional<platform::URLRequest> GLWPromotionsMappingTask::createURLRequest() {
  auto url = mappingURL();
  if (!url) return std::nullopt;
  return platform::URLRequest(*url, "GET");
}

void GLWPromotionsMappingTask::finished(const platform::Bytes& data, const OptionalError& fetchError) {
  setJsonData(Value());
  // With a fetch error and a non-empty body, the body is read as an error response with the fetch
  // error passed in. With an empty body, the fetch error is used as it is.
  if (fetchError) {
    setError(data.empty() ? *fetchError
                          : GLWProtocolBodyHelper::instance().errorFromErrorResponse(data, *fetchError, errorContext_));
    reportFailure();
    return;
  }
  setError(std::nullopt);
  // The mapping reader never fails, so any non-empty body, even one that is not XML, yields a
  // mapping object. An empty body still reports success, with null data.
  if (!data.empty()) setJsonData(Value::object(GLWPromotionsMapping::promoMappingFromData(data, appKey_)));
  reportSuccess();
}

// ---- grant ----

GLWGrantPromotionsTask::GLWGrantPromotionsTask(std::shared_ptr<GLWAuthentication> auth, Dict promotionsList,
                                               std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), promotionsList_(std::move(promotionsList)) {
  successSel_ = kGLWGrantPromotionsSucceeded;
  failedSel_ = kGLWGrantPromotionsFailed;
}

// Each id becomes a text element, in order, and duplicates are kept. An empty vector gives an
// empty list, which createURLRequest then refuses.
Dict GLWGrantPromotionsTask::listOf(const std::vector<std::string>& ids) {
  List list;
  for (const auto& id : ids) list.emplace_back(id);
  return Dict{{"promotions", Value(std::move(list))}};
}

// Non-list data gives an empty vector. Elements that are not GLWGrantPromotions objects are
// dropped, so the result holds no nullptr.
std::vector<std::shared_ptr<GLWGrantPromotions>> GLWGrantPromotionsTask::grantsIn(const Value& data) {
  std::vector<std::shared_ptr<GLWGrantPromotions>> out;
  if (data.isList())
    for (const auto& v : data.list())
      if (auto grant = v.object<GLWGrantPromotions>()) out.push_back(grant);
  return out;
}

std::optional<platform::URLRequest> GLWGrantPromotionsTask::createURLRequest() {
  // State 0 is nobody signed in; no request is built.
  if (GLWAuthUtils::currentLoggedInState() == 0) return std::nullopt;
  auto ids = promotionsList_.find("promotions");
  // A missing "promotions" key, a value that is not a list, or an empty list all give no request.
  // The list's elements are not type-checked here.
  if (ids == promotionsList_.end() || !ids->second.isList() || ids->second.list().empty()) return std::nullopt;
  OptionalError writeError;
  auto data = GLWJson::dataWithJSONObject(Value(promotionsList_), &writeError);
  // A serialization failure is kept through setError before no request is returned.
  if (!data) {
    setError(writeError);
    return std::nullopt;
  }
  auto url = restURL(kGLWGrantPromotionPath);
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "PUT");
  request.setValue("application/json", "Content-Type");
  request.body = std::move(*data);
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

// Never fails: a reply without a "promotion" array becomes an empty list, so the delegate gets an
// empty success, not an error.
std::optional<Value> GLWGrantPromotionsTask::responseFromJSON(const Value& json, OptionalError*) {
  List out;
  for (auto& grant : GLWGrantPromotions::promoObjectsFromJSON(json)) out.push_back(Value::object(grant));
  return Value(std::move(out));
}

// ---- the account's promotions ----

GLWAccountPromotionTask::GLWAccountPromotionTask(std::shared_ptr<GLWAuthentication> auth,
                                                 std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)) {
  successSel_ = kGLWFetchAccountPromotionSucceeded;
  failedSel_ = kGLWFetchAccountPromotionFailed;
}

// Same filtering as grantsIn: non-list data or foreign elements simply drop out.
std::vector<std::shared_ptr<GLWPromotion>> GLWAccountPromotionTask::promotionsIn(const Value& data) {
  std::vector<std::shared_ptr<GLWPromotion>> out;
  if (data.isList())
    for (const auto& v : data.list())
      if (auto promotion = v.object<GLWPromotion>()) out.push_back(promotion);
  return out;
}

std::optional<platform::URLRequest> GLWAccountPromotionTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  auto url = restURL(kGLWAccountPromotionPath);
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

// Fetch errors are handled as in the mapping task. A body that is not JSON fails with the parser's
// error. Only a list at "entry" → "accountPromotion" sets data:
// {"entry":{"accountPromotion":[a,b]}} gives two promotions in that order, while {"entry":{}}
// reports success with null data.
void GLWAccountPromotionTask::finished(const platform::Bytes& data, const OptionalError& fetchError) {
  setJsonData(Value());
  if (fetchError) {
    setError(data.empty() ? *fetchError
                          : GLWProtocolBodyHelper::instance().errorFromErrorResponse(data, *fetchError, errorContext_));
    reportFailure();
    return;
  }
  OptionalError parseError;
  auto reply = GLWJson::JSONObjectWithData(data, &parseError);
  if (!reply) {
    setError(parseError);
    reportFailure();
    return;
  }
  setError(std::nullopt);
  const Value* entry = reply->find("entry");
  const Value* list = entry ? entry->find("accountPromotion") : nullptr;
  if (list && list->isList()) {
    List out;
    // promotionFromJSON never fails, so an element that is not an object still yields an all-null
    // GLWPromotion and keeps list positions aligned with the reply.
    for (const auto& element : list->list()) out.push_back(Value::object(GLWPromotion::promotionFromJSON(element)));
    setJsonData(Value(std::move(out)));
  }
  reportSuccess();
}
