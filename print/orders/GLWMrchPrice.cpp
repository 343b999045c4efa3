/*
 * Turns the print service's price and merchant-info replies into models and prices a quantity
 * under six tier rules. Readers type-check each object, then build fulfillers, price rules and
 * tiers from the inner lists. They keep going past refused elements, leaving the last error beside
 * the result. Each price rule walks its `priceTiers` in order and stops at the first tier that
 * ends the walk. The two tasks build a signed GET from the stored id and hand the read model to
 * the delegate wrapped in `Value::object`.
 */
#include "print/orders/GLWMrchPrice.h"

#include <cmath>
#include <limits>

#include "platform/text/format.h"
#include "print/orders/GLWModelReading.h"

using glw_model::listAt;
using glw_model::textAt;
using glw_model::typeIs;
using glw_model::valueAt;
using platform::Dict;
using platform::OptionalError;
using platform::Value;

namespace {

// trunc(d / units + 1) as a 64-bit count; nothing for a step that is not a
// positive number or a count that is no finite 64-bit number.
std::optional<double> steps(double d, double units) {
  // The negated test also refuses NaN, zero and negative steps, so no division by them happens.
  if (!(units > 0)) return std::nullopt;
  // `wholeInt64` refuses NaN, infinities and counts beyond the 64-bit range; inside it the count
  // is truncated. For example, d 9 and units 5 give 9 / 5 + 1 = 2.8, which becomes 2.
  const auto n = glw_model::wholeInt64(d / units + 1);
  if (!n) return std::nullopt;
  return static_cast<double>(*n);
}

// The task constructors call this after the base has taken the pointer, so they pass `auth_` and
// not their moved-from parameter.
void requireAuth(const std::shared_ptr<GLWAuthentication>& auth, const char* initialiser) {
  if (!auth) throw GLWException("GLWException", std::string("Please use ") + initialiser);
}

}  // namespace

// ---- tiers ----

std::shared_ptr<GLWPriceTier> GLWPriceTier::priceTierfromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "priceTier", error)) return nullptr;
  std::optional<Value> additional;
  // Only the presence of the key is kept, so a false or null value still selects the additional
  // computation in the flat tier rule.
  if (const Value* a = json.find("isAdditional")) additional = *a;
  return std::make_shared<GLWPriceTier>(valueAt(json, "low").doubleValue(), valueAt(json, "high").doubleValue(),
                                        valueAt(json, "price").doubleValue(), valueAt(json, "units").doubleValue(),
                                        std::move(additional));
}

namespace {

GLWPriceTiers tiersFromJSON(const Value& json, OptionalError* error) {
  GLWPriceTiers tiers;
  for (const auto& element : listAt(json, "priceTier")) {
    // Each element gets a fresh error, so only a refused tier writes to `error`, and the last
    // refused tier's error is the one kept.
    OptionalError e;
    if (auto tier = GLWPriceTier::priceTierfromJSON(element, &e))
      tiers.push_back(std::move(tier));
    else if (error)
      *error = e;
  }
  return tiers;
}

}  // namespace

GLWPriceTiers GLWTagValueRateTierPrice::tagValueRateTierPricefromJSON(const Value& json, OptionalError* error) {
  return tiersFromJSON(json, error);
}

GLWPriceTiers GLWTagValueFlatTierPrice::tagValueFlatTierPricefromJSON(const Value& json, OptionalError* error) {
  return tiersFromJSON(json, error);
}

std::shared_ptr<GLWTagValuePrice> GLWTagValuePrice::priceInformationFromJSON(const Value& json, OptionalError* error) {
  // An absent or non-text "typeName" gives nullptr without setting `error`.
  const auto kind = textAt(json, "typeName");
  if (!kind) return nullptr;
  // Only the two simple kinds use this price; the tier kinds take theirs from "priceTier".
  const double price = valueAt(json, "price").doubleValue();
  if (*kind == "tagValueRateTierPrice")
    return std::make_shared<GLWTagValueRateTierPrice>(GLWTagValueFlatTierPrice::tagValueFlatTierPricefromJSON(json, error));
  if (*kind == "tagValueRateSimplePrice") return std::make_shared<GLWTagValueRateSimplePrice>(price);
  if (*kind == "tagValueRateBracketsPrice")
    return std::make_shared<GLWTagValueRateBracketsPrice>(
        GLWTagValueFlatTierPrice::tagValueFlatTierPricefromJSON(json, error));
  if (*kind == "tagValueFlatTierPrice")
    return std::make_shared<GLWTagValueFlatTierPrice>(GLWTagValueFlatTierPrice::tagValueFlatTierPricefromJSON(json, error));
  if (*kind == "tagValueFlatSimplePrice") return std::make_shared<GLWTagValueFlatSimplePrice>(price);
  if (*kind == "tagValueFlatBracketsPrice")
    return std::make_shared<GLWTagValueFlatBracketsPrice>(
        GLWTagValueFlatTierPrice::tagValueFlatTierPricefromJSON(json, error));
  return nullptr;
}

// ---- the six rules ----

double GLWTagValueRateSimplePrice::getPriceForQuantity(std::int32_t quantity) const {
  // The quantity is widened to double before multiplying, so a large count cannot overflow 32
  // bits.
  return static_cast<double>(quantity) * priceValue;
}

double GLWTagValueFlatSimplePrice::getPriceForQuantity(std::int32_t) const { return priceValue; }

double GLWTagValueRateTierPrice::getPriceForQuantity(std::int32_t quantity) const {
  const double q = quantity;
  for (const auto& tier : priceTiers)
    if (tier->low <= q && (tier->isOpenEnded() || q <= tier->high)) return q * tier->price;
  return kGLWNoPrice;
}

double GLWTagValueRateBracketsPrice::getPriceForQuantity(std::int32_t quantity) const {
  const double q = quantity;
  double sum = 0;
  for (const auto& tier : priceTiers) {
    // A passed tier contributes its full width (high − low). Example: tiers [1..10, price 2, units
    // 1] and [11..open, price 1.5, units 1] with q 15: the first adds 2 × 10 = 20, and the open
    // tier ends with 20 + 1.5 × 5 = 27.5.
    const bool ends = tier->isOpenEnded() || tier->matches(q);
    const auto n = steps(ends ? q - tier->low : tier->high - tier->low, tier->units);
    // One bad step anywhere makes the whole price −1, even if earlier tiers were summed.
    if (!n) return kGLWNoPrice;
    if (ends) return sum + tier->price * *n;
    sum += tier->price * *n;
  }
  return kGLWNoPrice;
}

double GLWTagValueFlatTierPrice::getPriceForQuantity(std::int32_t quantity) const {
  const double q = quantity;
  for (const auto& tier : priceTiers) {
    // An open-ended tier matches whatever its low is, so an open tier placed first prices every
    // quantity.
    if (tier->isOpenEnded() || tier->matches(q))
      return tier->isAdditional ? getPriceForQuantityAdditional(quantity) : tier->price;
  }
  return kGLWNoPrice;
}

double GLWTagValueFlatTierPrice::getPriceForQuantityAdditional(std::int32_t quantity) const {
  const double q = quantity;
  double sum = 0;
  for (const auto& tier : priceTiers) {
    // Example: tiers [1..10, price 5] and [11..open, price 0.5] with q 14: the first is passed
    // (sum 5), then 5 + 0.5 × (14 − 11 + 1) = 7.
    if (tier->isOpenEnded()) return sum + tier->price * (q - tier->low + 1);
    if (tier->matches(q)) return sum + tier->price;
    sum += tier->price;
  }
  return kGLWNoPrice;
}

double GLWTagValueFlatBracketsPrice::getPriceForQuantity(std::int32_t quantity) const {
  const double q = quantity;
  double sum = 0;
  for (const auto& tier : priceTiers) {
    // Every tier passed before the ending one adds its whole price, so the result is cumulative,
    // not per tier.
    if (tier->isOpenEnded() || tier->matches(q)) return sum + tier->price;
    sum += tier->price;
  }
  return kGLWNoPrice;
}

// ---- fulfillers and prices ----

std::shared_ptr<GLWMrchPriceFulfiller> GLWMrchPriceFulfiller::fulfillerFromJson(const Value& json,
                                                                                OptionalError* error) {
  if (!typeIs(json, "fulfillerType", error)) return nullptr;
  auto fulfiller = std::make_shared<GLWMrchPriceFulfiller>();
  fulfiller->retailer = textAt(json, "retailer");
  // An absent "prices" key, or a rule of unknown kind, leaves `prices` null, so this fulfiller
  // prices as −1.
  if (const Value* prices = json.find("prices"))
    fulfiller->prices = GLWTagValuePrice::priceInformationFromJSON(*prices, error);
  return fulfiller;
}

std::shared_ptr<GLWMrchPrice> GLWMrchPrice::mrchPriceFromJson(const Value& json, OptionalError* error) {
  if (!typeIs(json, "mrchPrice", error)) return nullptr;
  auto price = std::make_shared<GLWMrchPrice>();
  price->currencyCode = textAt(json, "currencyCode");
  for (const auto& element : listAt(json, "fulfillers")) {
    OptionalError e;
    auto fulfiller = GLWMrchPriceFulfiller::fulfillerFromJson(element, &e);
    if (fulfiller) price->fulfillers.push_back(std::move(fulfiller));
    // A fulfiller can be kept and still bring back an error, such as a refused tier inside its
    // rule. The error is copied either way, and the last one wins.
    if (e && error) *error = e;
  }
  return price;
}

double GLWMrchPrice::getStartingPrice() const {
  double lowest = kGLWNoPrice;
  for (const auto& f : fulfillers) {
    const double p = f->priceForQuantity(1);
    // −1 results are skipped, so the lowest price comes only from fulfillers that give a price.
    if (p != kGLWNoPrice && (lowest == kGLWNoPrice || p < lowest)) lowest = p;
  }
  return lowest;
}

double GLWMrchPrice::getStartingPickUpPrice() const {
  double lowest = kGLWNoPrice;
  for (const auto& f : fulfillers) {
    // An absent retailer is not equal to "MAILORDER", so such a fulfiller counts toward pick-up.
    if (f->retailer == "MAILORDER") continue;
    const double p = f->priceForQuantity(1);
    if (p != kGLWNoPrice && (lowest == kGLWNoPrice || p < lowest)) lowest = p;
  }
  return lowest;
}

double GLWMrchPrice::getStartingShipToPrice() const {
  for (const auto& f : fulfillers)
    if (f->retailer == "MAILORDER") return f->priceForQuantity(1);
  return kGLWNoPrice;
}

// ---- merchant info ----

namespace {
// Both arrays are indexed by the enum value: Leading 0, Supplemental 1.
const char* const kTypeStrings[] = {"Leading", "Supplemental"};
const char* const kTypeCodes[] = {"LEAD", "SUPPL"};
}  // namespace

std::optional<std::string> GLWMrchInfo::mrchTypeStringFromEnum(MrchType type) {
  // The check keeps Unknown (2) from indexing past the two entries.
  if (type == Leading || type == Supplemental) return kTypeStrings[type];
  return std::nullopt;
}

std::optional<std::string> GLWMrchInfo::mrchTypeCodeFromEnum(MrchType type) {
  if (type == Leading || type == Supplemental) return kTypeCodes[type];
  return std::nullopt;
}

GLWMrchInfo::MrchType GLWMrchInfo::mrchTypeEnumFromString(const std::string& text) {
  for (int i = 0; i < 2; ++i)
    if (text == kTypeStrings[i]) return static_cast<MrchType>(i);
  return Unknown;
}

GLWMrchInfo::MrchType GLWMrchInfo::mrchTypeEnumFromCode(const std::string& code) {
  for (int i = 0; i < 2; ++i)
    if (code == kTypeCodes[i]) return static_cast<MrchType>(i);
  return Unknown;
}

std::string GLWMrchInfo::description() const {
  // An Unknown type prints as "Unknown" and an absent description as "(null)".
  return platform::stringWithFormat("GLWMrchInfo: mrchId=%lld type=%@ retailPrice=%.2f short=%@ description=%@",
                                    static_cast<long long>(mrchId), mrchTypeString().value_or("Unknown"), retailPrice,
                                    shortDescription.value_or("(null)"), longDescription.value_or("(null)"));
}

std::shared_ptr<GLWMrchInfo> GLWMrchInfo::mrchInfoForMrchId(std::int64_t mrchId, const Value& json,
                                                            OptionalError* error) {
  if (!typeIs(json, "mrchType", error)) return nullptr;
  // An absent or non-text code falls through to Unknown as well, so it also reports error 13.
  const MrchType type = mrchTypeEnumFromCode(textAt(json, "mrchCharacterCode").value_or(""));
  if (type == Unknown) {
    if (error)
      *error = GLWPublisherError(kGLWErrorUnknownMrchType,
                                 GLWProtocolBodyHelper::instance().errorUserInfoForDescription(json));
    return nullptr;
  }
  // The id comes from the caller, not the reply; "description" fills `longDescription`.
  return std::make_shared<GLWMrchInfo>(mrchId, type, valueAt(json, "retailPrice").doubleValue(),
                                       textAt(json, "shortDescription"), textAt(json, "description"));
}

// ---- merchant quantity ----

Dict GLWMrchQuantity::toJSON() const {
  Dict json{{"typeName", Value("mrchQuantity")}};
  // A null field is left out of the object rather than written as null.
  if (!mrchId.isNull()) json["mrchId"] = mrchId;
  if (!qty.isNull()) json["quantity"] = qty;
  return json;
}

std::shared_ptr<GLWMrchQuantity> GLWMrchQuantity::mrchQtyFromJSON(const Value& json, OptionalError* error) {
  // Both fields are kept as received, null when absent, with no check of their type.
  if (!typeIs(json, "mrchQuantity", error)) return nullptr;
  return std::make_shared<GLWMrchQuantity>(valueAt(json, "mrchId"), valueAt(json, "quantity"));
}

// ---- tasks ----

GLWMrchPriceTask::GLWMrchPriceTask(std::shared_ptr<GLWAuthentication> auth, std::int64_t mrchId,
                                   std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), mrchId_(mrchId) {
  requireAuth(auth_, "initWithAuth:mrchId:delegate:");
  // The delegate is called with these names on success and on failure.
  successSel_ = kGLWMrchPriceSucceeded;
  failedSel_ = kGLWMrchPriceFailed;
}

std::optional<platform::URLRequest> GLWMrchPriceTask::createURLRequest() {
  // The id is written in decimal; if `restURL` gives nothing, no request is made.
  auto url = restURL("/services/rest/v2/mrchPrice?mrchId=" + std::to_string(mrchId_));
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  // The request is signed in place, so it must be fully built before this call.
  auth_->signedFetchAuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWMrchPriceTask::responseFromJSON(const Value& json, OptionalError* error) {
  auto price = GLWMrchPrice::mrchPriceFromJson(json, error);
  if (!price) return std::nullopt;
  // The delegate receives the shared model wrapped in a Value, not JSON.
  return Value::object(price);
}

GLWMrchInfoTask::GLWMrchInfoTask(std::shared_ptr<GLWAuthentication> auth, std::int64_t mrchID,
                                 std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), mrchId_(mrchID) {
  requireAuth(auth_, "initWithAuth:mrchID:delegate:");
  // The cobrand is copied at construction and used as it stands in the URL.
  cobrand_ = auth_->cobrand();
  successSel_ = kGLWMrchInfoSucceeded;
  failedSel_ = kGLWMrchInfoFailed;
}

std::optional<platform::URLRequest> GLWMrchInfoTask::createURLRequest() {
  auto url = restURL("/services/rest/v2/mrchInfo/" + std::to_string(mrchId_) + "?glw_cobrand=" + cobrand_);
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  auth_->signedFetchAuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWMrchInfoTask::responseFromJSON(const Value& json, OptionalError* error) {
  // The task's own id becomes the model's `mrchId`.
  auto info = GLWMrchInfo::mrchInfoForMrchId(mrchId_, json, error);
  if (!info) return std::nullopt;
  return Value::object(info);
}
