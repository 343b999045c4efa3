/*
 * Converts the store-locator models (store address, retail store, locator response, orderless
 * request) to and from JSON dictionaries tagged with a "typeName", and builds the HTTP requests of
 * two store-locator tasks. Each reader first checks the tag through typeIs, then reads every field
 * as optional text, list or raw value. A retail store fails when its nested address fails, and a
 * locator response fails when any of its stores fails. Writers leave out absent text and empty
 * lists but always write the three flags as text. Both tasks inherit GLWStoreLocatorTask's
 * constructor checks, selectors and response parsing; the by-order task sends a GET with escaped
 * query values, the orderless one a PUT with a JSON body.
 */
#include "print/orders/GLWRetailStore.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/json.h"
#include "platform/text/percent_encoding.h"
#include "print/Networking/GLWJson.h"
#include "print/orders/GLWModelReading.h"

using glw_model::listAt;
using glw_model::textAt;
using glw_model::typeIs;
using glw_model::valueAt;
using platform::Dict;
using platform::List;
using platform::OptionalError;
using platform::Value;

namespace {

// Writes the key only when the text is set, so an absent field is left out of the dictionary
// rather than written as null.
void put(Dict& out, const char* key, const std::optional<std::string>& value) {
  if (value) out[key] = Value(*value);
}

// Gives an empty string when the value cannot be serialized, so descriptions never fail.
std::string jsonText(const Value& json) {
  return platform::JSONSerialization::stringWithJSONObject(json).value_or("");
}

// Shows an absent value as "(null)" inside the description strings.
std::string textOf(const std::optional<std::string>& t) { return t.value_or("(null)"); }

// The file name of `path` without folders and extension.
std::string logoBase(const std::string& path) {
  // Trailing slashes go first, always keeping one character. Then the last path segment is taken,
  // and the extension is dropped unless the dot leads the name. Example: "img/logos/store.gif/"
  // becomes "store.gif", then "store". ".png" stays ".png", and "/" stays "/".
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (const auto slash = name.rfind('/'); slash != std::string::npos && name.size() > 1) name = name.substr(slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

void requireAuth(const std::shared_ptr<GLWAuthentication>& auth, const char* initialiser) {
  // The message names the initialiser the caller should use; construction stops here when no
  // authentication is given.
  if (!auth) throw GLWException("GLWException", std::string("Please use ") + initialiser);
}

std::string queryValue(const std::string& value) {
  // Escapes with the query-value set, so a value holding "&", "=" or "#" cannot split into further
  // parameters.
  return platform::percentEscape(value, platform::PercentEscapeSet::queryValue());
}

}  // namespace

// ---- store address ----

Dict GLWStoreAddress::toJSON() const {
  // The tag written here is the one storeAddressFromJSON requires. Note that phoneNumber is
  // written under the key "phone".
  Dict out{{"typeName", Value("storeAddress")}};
  put(out, "line1", line1);
  put(out, "line2", line2);
  put(out, "line3", line3);
  put(out, "city", city);
  put(out, "state", state);
  put(out, "phone", phoneNumber);
  put(out, "zipCode", zipCode);
  // distanceFromSource is kept as a raw value of any type and written only when not null.
  if (!distanceFromSource.isNull()) out["distanceFromSource"] = distanceFromSource;
  return out;
}

std::shared_ptr<GLWStoreAddress> GLWStoreAddress::storeAddressFromJSON(const Value& json, OptionalError* error) {
  // A wrong or missing tag ends the read with nullptr; typeIs fills `error`. Any field missing
  // past this point stays an empty optional and does not fail the read.
  if (!typeIs(json, "storeAddress", error)) return nullptr;
  auto a = std::make_shared<GLWStoreAddress>();
  a->line1 = textAt(json, "line1");
  a->line2 = textAt(json, "line2");
  a->line3 = textAt(json, "line3");
  a->city = textAt(json, "city");
  a->state = textAt(json, "state");
  a->phoneNumber = textAt(json, "phone");
  a->zipCode = textAt(json, "zipCode");
  a->distanceFromSource = valueAt(json, "distanceFromSource");
  return a;
}

std::string GLWStoreAddress::description() const {
  // Example: a null distance, line1 "1 Main", city "X", state "IL" and zip "60601" give "Dist:
  // (null), 1 Main X,IL 60601".
  return "Dist: " + (distanceFromSource.isNull() ? std::string("(null)") : distanceFromSource.stringValue()) + ", " +
         textOf(line1) + " " + textOf(city) + "," + textOf(state) + " " + textOf(zipCode);
}

// ---- store ----

std::optional<std::string> GLWRetailStore::genDisplayName() const {
  // The retailer is compared in capitals, so any spelling of that one retailer gets a fixed
  // display spelling. Every other store, or one with no retailer, shows `name`, which may be
  // absent.
  if (retailer) {
    std::string upper = *retailer;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (upper == "WALGREENS") return std::string("Walgreens");
  }
  return name;
}

Dict GLWRetailStore::toJSON() const {
  Dict out{{"typeName", Value("retailStore")}};
  put(out, "name", name);
  put(out, "retailer", retailer);
  put(out, "pickupTime", pickupTime);
  put(out, "storeId", storeId);
  if (address) out["address"] = Value(address->toJSON());
  put(out, "latitude", latitude);
  put(out, "longitude", longitude);
  put(out, "storeLogo", storeLogo);
  put(out, "selectedDeliveryMethod", selectedDeliveryMethod);
  put(out, "supportedPaperFinish", supportedPaperFinish);
  put(out, "selectedPaperFinish", selectedPaperFinish);
  if (!paperFinishOrders.empty()) out["paperFinishOrders"] = Value(paperFinishOrders);
  if (!nonSupportedOrderTypes.empty()) out["nonSupportedOrderTypes"] = Value(nonSupportedOrderTypes);
  put(out, "nonSupportedProductsMsg", nonSupportedProductsMsg);
  put(out, "supportedProductsMsg", supportedProductsMsg);
  // The hours are written as a list of strings and left out when there are none.
  if (!storeHours.empty()) {
    List hours;
    for (const auto& h : storeHours) hours.push_back(Value(h));
    out["storeHours"] = Value(std::move(hours));
  }
  // The three flags are always written, as text from GLWProtocolBodyHelper, even when false.
  out["status"] = Value(GLWProtocolBodyHelper::boolToString(status));
  out["isCardRequired"] = Value(GLWProtocolBodyHelper::boolToString(isCardRequired));
  out["pickupAllOrders"] = Value(GLWProtocolBodyHelper::boolToString(pickupAllOrders));
  return out;
}

std::shared_ptr<GLWRetailStore> GLWRetailStore::retailStoreFromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "retailStore", error)) return nullptr;
  // The address is required: a missing or mistyped address makes the whole store fail, with the
  // address reader's error.
  auto address = GLWStoreAddress::storeAddressFromJSON(json["address"], error);
  if (!address) return nullptr;
  auto s = std::make_shared<GLWRetailStore>();
  s->address = std::move(address);
  s->name = textAt(json, "name");
  s->retailer = textAt(json, "retailer");
  s->pickupTime = textAt(json, "pickupTime");
  s->storeId = textAt(json, "storeId");
  s->latitude = textAt(json, "latitude");
  s->longitude = textAt(json, "longitude");
  s->storeLogo = textAt(json, "storeLogo");
  s->selectedDeliveryMethod = textAt(json, "selectedDeliveryMethod");
  s->supportedPaperFinish = textAt(json, "supportedPaperFinish");
  s->selectedPaperFinish = textAt(json, "selectedPaperFinish");
  s->nonSupportedProductsMsg = textAt(json, "nonSupportedProductsMsg");
  s->supportedProductsMsg = textAt(json, "supportedProductsMsg");
  s->paperFinishOrders = listAt(json, "paperFinishOrders");
  s->nonSupportedOrderTypes = listAt(json, "nonSupportedOrderTypes");
  // Each hour entry is read through stringValue, whatever its JSON type.
  for (const auto& h : listAt(json, "storeHours")) s->storeHours.push_back(h.stringValue());
  // Both image names derive from the logo's file name. Example: "logos/abc.jpg" gives
  // storeLogoAsPng "abc.png" and storeNameImage "retailer_logo_smry_abc.png". With no logo, both
  // stay unset.
  if (s->storeLogo) {
    const std::string base = logoBase(*s->storeLogo);
    s->storeLogoAsPng = base + ".png";
    s->storeNameImage = "retailer_logo_smry_" + base + ".png";
  }
  // A missing flag key is read as empty text before conversion.
  const auto flag = [&](const char* key) { return GLWProtocolBodyHelper::stringToBool(textAt(json, key).value_or("")); };
  s->status = flag("status");
  s->pickupAllOrders = flag("pickupAllOrders");
  s->isCardRequired = flag("isCardRequired");
  return s;
}

std::string GLWRetailStore::description() const {
  const auto list = [](const Value& v) { return jsonText(v); };
  List hours;
  for (const auto& h : storeHours) hours.push_back(Value(h));
  return "[name = " + textOf(name) + "][retailer = " + textOf(retailer) + "] [pickupTime = " + textOf(pickupTime) +
         "] [storeId = " + textOf(storeId) + "] [address = " + (address ? address->description() : "(null)") +
         "] [latitude = " + textOf(latitude) + "] [longitude = " + textOf(longitude) +
         "] [storeLogo = " + textOf(storeLogo) + "] [supportedPaperFinish = " + textOf(supportedPaperFinish) +
         "] [selectedPaperFinish = " + textOf(selectedPaperFinish) +
         "] [paperFinishOrders = " + list(Value(paperFinishOrders)) + "] [storeHours = " + list(Value(hours)) + "  ";
}

// ---- locator response ----

std::shared_ptr<GLWStoreLocatorResponse> GLWStoreLocatorResponse::storeLocatorResponseFromJSON(const Value& json,
                                                                                              OptionalError* error) {
  if (!typeIs(json, "publisherOrderStores", error)) return nullptr;
  // Store errors are collected in a local so that one failing store fails the whole response. The
  // error is copied out only when the caller passed somewhere to put it.
  OptionalError storeError;
  auto stores = glw_model::readModels<GLWRetailStore>(
      listAt(json, "retailStore"),
      [](const Value& e, OptionalError* err) { return GLWRetailStore::retailStoreFromJSON(e, err); }, &storeError);
  if (storeError || !stores) {
    if (error) *error = storeError;
    return nullptr;
  }
  auto r = std::make_shared<GLWStoreLocatorResponse>();
  r->retailStores = std::move(*stores);
  // The store count and the retailers are kept as raw values, not checked.
  r->numberOfStores = valueAt(json, "numberOfStores");
  r->retailers = valueAt(json, "retailers");
  return r;
}

std::string GLWStoreLocatorResponse::description() const {
  std::string stores = "(";
  // `stores` starts as "(", of size 1, so only the second and later stores get a ", " before them.
  for (const auto& s : retailStores) stores += (stores.size() > 1 ? ", " : "") + s->description();
  return "[number.of.stores = " + std::to_string(numberOfStores.intValue()) + "][retailStores = " + stores +
         ")][retailers = " + jsonText(retailers) + "]";
}

// ---- requests ----

Dict GLWOrderlessStoreLocatorRequest::toJSON() const {
  // Absent coordinates are written as null, not left out.
  const auto text = [](const std::optional<std::string>& t) { return t ? Value(*t) : Value(); };
  Dict out{{"typeName", Value("storeLocatorByUpcRequest")}};
  // An address, when set, is sent instead of the coordinates, which are then omitted.
  if (address) {
    out["address"] = Value(*address);
  } else {
    out["latitude"] = text(latitude);
    out["longitude"] = text(longitude);
  }
  out["mrchAndQuantity"] =
      Value(glw_model::writeModels(mrchArray, [](const GLWMrchQuantity& m) { return m.toJSON(); }));
  // The count and the image size are written as given, even when null.
  out["numberOfStores"] = numberOfStores;
  out["orderImagesSize"] = orderImagesSize;
  return out;
}

// ---- tasks ----

GLWStoreLocatorTask::GLWStoreLocatorTask(std::shared_ptr<GLWAuthentication> auth,
                                         std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)) {
  // Checks `auth_` because the `auth` parameter has already been moved into the base.
  requireAuth(auth_, "initWithAuth:delegate:");
  successSel_ = kGLWStoreLocatorSucceeded;
  failedSel_ = kGLWStoreLocatorFailed;
}

std::optional<Value> GLWStoreLocatorTask::responseFromJSON(const Value& json, OptionalError* error) {
  auto response = GLWStoreLocatorResponse::storeLocatorResponseFromJSON(json, error);
  if (!response) return std::nullopt;
  return Value::object(response);
}

GLWStoreLocatorByOrderTask::GLWStoreLocatorByOrderTask(std::shared_ptr<GLWAuthentication> auth,
                                                       std::shared_ptr<GLWStoreLocatorByOrderRequest> request,
                                                       std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWStoreLocatorTask(std::move(auth), std::move(delegate)), request_(std::move(request)) {
  // `auth_` is non-null here: the base constructor threw otherwise.
  cobrand_ = auth_->cobrand();
}

std::optional<platform::URLRequest> GLWStoreLocatorByOrderTask::createURLRequest() {
  // Without a request object, no HTTP request is built.
  if (!request_) return std::nullopt;
  const GLWStoreLocatorByOrderRequest& r = *request_;
  // A missing order id leaves the path ending in "/".
  std::string path = std::string(kGLWPickupLocationPath) + "/" + r.orderId.value_or("");
  // Every query value escaped: an address holding "&", "#" or a space stays
  // one value.
  if (r.address)
    path += "?address=" + queryValue(*r.address);
  else
    path += "?latlng=" + queryValue(r.latitude.value_or("") + "," + r.longitude.value_or(""));
  // Example before escaping: no address, latitude "1", longitude "2" and count 5 give
  // "?latlng=1,2&numberOfStores=5&glw_cobrand=…".
  path += "&numberOfStores=" + queryValue(r.numberOfStores.stringValue());
  path += "&glw_cobrand=" + queryValue(cobrand_);
  auto url = restURL(path);
  // When restURL cannot form a URL, no request is built.
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  // The request is signed last, after its URL and method are fixed.
  auth_->signedFetchAuthorizeRequest(request);
  return request;
}

GLWOrderLessStoreLocatorTask::GLWOrderLessStoreLocatorTask(std::shared_ptr<GLWAuthentication> auth,
                                                           std::shared_ptr<GLWOrderlessStoreLocatorRequest> request,
                                                           std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWStoreLocatorTask(std::move(auth), std::move(delegate)), request_(std::move(request)) {
  cobrand_ = auth_->cobrand();
}

std::optional<platform::URLRequest> GLWOrderLessStoreLocatorTask::createURLRequest() {
  // Without a request object, no HTTP request is built.
  if (!request_) return std::nullopt;
  OptionalError writeError;
  auto body = GLWJson::dataWithJSONObject(Value(request_->toJSON()), &writeError);
  // A body that cannot be serialized records the error on the task before returning no request.
  if (!body) {
    setError(writeError);
    return std::nullopt;
  }
  // Note that the cobrand is appended here without escaping.
  auto url = restURL(std::string(kGLWPickupLocationByMrchIdPath) + "?glw_cobrand=" + cobrand_);
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "PUT");
  // The body is the orderless request's toJSON output, sent as JSON.
  request.setValue("application/json", "Content-Type");
  request.body = std::move(*body);
  auth_->signedFetchAuthorizeRequest(request);
  return request;
}
