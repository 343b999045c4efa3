// What the print kit knows of one merchandise item (a product, "mrchId"):
// its prices per fulfiller (GLWMrchPrice, "mrchPrice"), the six price rules
// that turn a quantity into an amount (GLWTagValuePrice and its kinds, also
// used for shipping prices), the item's merchant info (GLWMrchInfo,
// "mrchType") and a merchant-quantity record; and the two tasks that read
// prices and merchant info from the print service.
//
// Price rules (−1 is "no price"; a tier matches q when low <= q <= high,
// both inclusive; high −1 is open-ended; the first tier that ends the walk
// wins):
//   rate simple      q × price             flat simple     price
//   rate tier        the first tier with low <= q and (high −1 or q <= high): q × its price
//   flat tier        the first tier open-ended (low not tested) or matching:
//                    the additional computation when it carries
//                    "isAdditional" (any value), else its price
//   flat brackets    running sum s: an open-ended or matching tier ends with
//                    s + its price; a tier passed adds its price
//   rate brackets    running sum s: an open-ended or matching tier ends with
//                    s + price × n(q − low); a tier passed adds price × n(high − low)
//   n(d) = trunc(d / units + 1): the steps of `units` the quantity reaches.
//   additional       running sum s: an open-ended tier ends with
//                    s + price × (q − low + 1); a matching tier with s + price;
//                    a tier passed adds its price.
//   An empty tier list gives −1. A rate-brackets step (`units`) that is not
//   a positive number, or whose step count is not a finite 64-bit number,
//   gives −1 rather than dividing by it.
// Starting prices (quantity 1): the lowest over the fulfillers that give a
// price (−1 none); over those not "MAILORDER" for pick-up; the first
// "MAILORDER" fulfiller's for delivery.
//
// Reading: each object is type-checked (error 21, the description the
// object). A price rule of an unknown kind reads as none without error; a
// tier or fulfiller of the wrong kind is left out and its error reported
// while reading goes on, so the price is built and the error makes the task
// fail. Merchant info: "mrchCharacterCode" "LEAD" (0) or "SUPPL" (1), any
// other is error 13.
//
// Tasks (GLWPublisherTask, main thread): GET "/services/rest/v2/mrchPrice?
// mrchId=<id>" ("mrchPriceSucceededWithData:" / "mrchPriceFailedWithError:")
// and GET "/services/rest/v2/mrchInfo/<id>?glw_cobrand=<cobrand>"
// ("mrchInfoSucceededWithData:" / "mrchInfoFailedWithError:"); ids in
// decimal, the cobrand as it stands; signed by the authentication. The
// model goes to the delegate as Value::object.
//
// Threads: models are plain, no locks: one thread at a time. Ownership:
// shared models own their parts. Failure: error values or −1, never a throw
// for bad input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/Networking/GLWTask.h"

// A merchant info whose kind code is neither "LEAD" nor "SUPPL".
inline constexpr std::int64_t kGLWErrorUnknownMrchType = 13;
inline constexpr double kGLWNoPrice = -1;

class GLWPriceTier {
 public:
  GLWPriceTier() = default;
  GLWPriceTier(double low, double high, double price, double units, std::optional<platform::Value> isAdditional)
      : low(low), high(high), price(price), units(units), isAdditional(std::move(isAdditional)) {}
  double low = 0;
  double high = 0;  // −1: no upper bound
  double price = 0;
  double units = 0;
  std::optional<platform::Value> isAdditional;  // present when the reply has the key

  bool matches(double q) const { return low <= q && q <= high; }
  bool isOpenEnded() const { return high == -1; }
  static std::shared_ptr<GLWPriceTier> priceTierfromJSON(const platform::Value& json, platform::OptionalError* error);
};

using GLWPriceTiers = std::vector<std::shared_ptr<GLWPriceTier>>;

class GLWTagValuePrice {
 public:
  enum PriceType : std::int32_t {
    RateTier = 0,
    RateSimple = 1,
    RateBrackets = 2,
    FlatTier = 3,
    FlatSimple = 4,
    FlatBrackets = 5,
    None = 6
  };
  GLWTagValuePrice() = default;
  GLWTagValuePrice(std::int32_t priceType, platform::Value price) : priceType(priceType), price(std::move(price)) {}
  virtual ~GLWTagValuePrice() = default;

  std::int32_t priceType = None;
  platform::Value price;  // given to the initialiser; no rule reads it

  virtual double getPriceForQuantity(std::int32_t quantity) const { return kGLWNoPrice; }
  // The rule of the kind "typeName" names; nullptr for null or an unknown kind.
  static std::shared_ptr<GLWTagValuePrice> priceInformationFromJSON(const platform::Value& json,
                                                                    platform::OptionalError* error);
};

class GLWTagValueRateSimplePrice : public GLWTagValuePrice {
 public:
  explicit GLWTagValueRateSimplePrice(double value = 0) : GLWTagValuePrice(RateSimple, {}), priceValue(value) {}
  double priceValue = 0;
  double getPriceForQuantity(std::int32_t quantity) const override;
};

class GLWTagValueFlatSimplePrice : public GLWTagValuePrice {
 public:
  explicit GLWTagValueFlatSimplePrice(double value = 0) : GLWTagValuePrice(FlatSimple, {}), priceValue(value) {}
  double priceValue = 0;
  double getPriceForQuantity(std::int32_t quantity) const override;
};

class GLWTagValueRateTierPrice : public GLWTagValuePrice {
 public:
  explicit GLWTagValueRateTierPrice(GLWPriceTiers tiers = {}) : GLWTagValuePrice(RateTier, {}), priceTiers(std::move(tiers)) {}
  GLWPriceTiers priceTiers;
  double getPriceForQuantity(std::int32_t quantity) const override;
  // The tiers of "priceTier" that pass their type check; the error of a
  // refused one is left in `error`.
  static GLWPriceTiers tagValueRateTierPricefromJSON(const platform::Value& json, platform::OptionalError* error);
};

class GLWTagValueRateBracketsPrice : public GLWTagValueRateTierPrice {
 public:
  explicit GLWTagValueRateBracketsPrice(GLWPriceTiers tiers = {}) : GLWTagValueRateTierPrice(std::move(tiers)) {
    priceType = RateBrackets;
  }
  double getPriceForQuantity(std::int32_t quantity) const override;
};

class GLWTagValueFlatTierPrice : public GLWTagValuePrice {
 public:
  explicit GLWTagValueFlatTierPrice(GLWPriceTiers tiers = {}) : GLWTagValuePrice(FlatTier, {}), priceTiers(std::move(tiers)) {}
  GLWPriceTiers priceTiers;
  double getPriceForQuantity(std::int32_t quantity) const override;
  double getPriceForQuantityAdditional(std::int32_t quantity) const;
  static GLWPriceTiers tagValueFlatTierPricefromJSON(const platform::Value& json, platform::OptionalError* error);
};

class GLWTagValueFlatBracketsPrice : public GLWTagValueFlatTierPrice {
 public:
  explicit GLWTagValueFlatBracketsPrice(GLWPriceTiers tiers = {}) : GLWTagValueFlatTierPrice(std::move(tiers)) {
    priceType = FlatBrackets;
  }
  double getPriceForQuantity(std::int32_t quantity) const override;
};

class GLWMrchPriceFulfiller {
 public:
  GLWMrchPriceFulfiller() = default;
  GLWMrchPriceFulfiller(std::optional<std::string> retailer, std::shared_ptr<GLWTagValuePrice> prices)
      : retailer(std::move(retailer)), prices(std::move(prices)) {}
  std::optional<std::string> retailer;  // "MAILORDER": delivery by mail
  std::shared_ptr<GLWTagValuePrice> prices;
  // −1 without a rule.
  double priceForQuantity(std::int32_t quantity) const { return prices ? prices->getPriceForQuantity(quantity) : kGLWNoPrice; }
  static std::shared_ptr<GLWMrchPriceFulfiller> fulfillerFromJson(const platform::Value& json,
                                                                  platform::OptionalError* error);
};

class GLWMrchPrice {
 public:
  GLWMrchPrice() = default;
  GLWMrchPrice(std::int64_t mrchId, std::optional<std::string> currencyCode,
               std::vector<std::shared_ptr<GLWMrchPriceFulfiller>> fulfillers)
      : mrchId(mrchId), currencyCode(std::move(currencyCode)), fulfillers(std::move(fulfillers)) {}
  std::int64_t mrchId = 0;  // the reader leaves it 0
  std::optional<std::string> currencyCode;
  std::vector<std::shared_ptr<GLWMrchPriceFulfiller>> fulfillers;

  double getStartingPrice() const;
  double getStartingPickUpPrice() const;
  double getStartingShipToPrice() const;
  // The price, possibly with an error beside it (a left-out element); the
  // error alone decides that the reply failed.
  static std::shared_ptr<GLWMrchPrice> mrchPriceFromJson(const platform::Value& json, platform::OptionalError* error);
};

class GLWMrchInfo {
 public:
  enum MrchType : std::int32_t { Leading = 0, Supplemental = 1, Unknown = 2 };
  GLWMrchInfo() = default;
  GLWMrchInfo(std::int64_t mrchId, MrchType type, double retailPrice, std::optional<std::string> shortDescription,
              std::optional<std::string> description)
      : mrchId(mrchId), mrchType(type), retailPrice(retailPrice), shortDescription(std::move(shortDescription)),
        longDescription(std::move(description)) {}
  std::int64_t mrchId = 0;
  MrchType mrchType = Unknown;
  double retailPrice = 0;
  std::optional<std::string> shortDescription;
  std::optional<std::string> longDescription;  // "description"

  std::optional<std::string> mrchTypeString() const { return mrchTypeStringFromEnum(mrchType); }
  void setMrchTypeString(const std::string& text) { mrchType = mrchTypeEnumFromString(text); }
  std::optional<std::string> mrchTypeCode() const { return mrchTypeCodeFromEnum(mrchType); }
  void setMrchTypeCode(const std::string& code) { mrchType = mrchTypeEnumFromCode(code); }
  // "Leading" / "Supplemental", "LEAD" / "SUPPL"; nothing for Unknown.
  static std::optional<std::string> mrchTypeStringFromEnum(MrchType type);
  static std::optional<std::string> mrchTypeCodeFromEnum(MrchType type);
  // Exact comparison; anything else is Unknown.
  static MrchType mrchTypeEnumFromString(const std::string& text);
  static MrchType mrchTypeEnumFromCode(const std::string& code);

  std::string description() const;
  static std::shared_ptr<GLWMrchInfo> mrchInfoForMrchId(std::int64_t mrchId, const platform::Value& json,
                                                        platform::OptionalError* error);
};

class GLWMrchQuantity {
 public:
  GLWMrchQuantity() = default;
  GLWMrchQuantity(platform::Value mrchId, platform::Value qty) : mrchId(std::move(mrchId)), qty(std::move(qty)) {}
  platform::Value mrchId, qty;  // null when unset
  platform::Dict toJSON() const;
  static std::shared_ptr<GLWMrchQuantity> mrchQtyFromJSON(const platform::Value& json, platform::OptionalError* error);
};

inline constexpr const char* kGLWMrchPriceSucceeded = "mrchPriceSucceededWithData:";
inline constexpr const char* kGLWMrchPriceFailed = "mrchPriceFailedWithError:";
inline constexpr const char* kGLWMrchInfoSucceeded = "mrchInfoSucceededWithData:";
inline constexpr const char* kGLWMrchInfoFailed = "mrchInfoFailedWithError:";

class GLWMrchPriceTask : public GLWPublisherTask {
 public:
  GLWMrchPriceTask(std::shared_ptr<GLWAuthentication> auth, std::int64_t mrchId,
                   std::shared_ptr<GLWTaskDelegate> delegate);
  std::int64_t mrchId() const { return mrchId_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::int64_t mrchId_;
};

class GLWMrchInfoTask : public GLWPublisherTask {
 public:
  GLWMrchInfoTask(std::shared_ptr<GLWAuthentication> auth, std::int64_t mrchID,
                  std::shared_ptr<GLWTaskDelegate> delegate);
  std::int64_t mrchId() const { return mrchId_; }
  const std::string& cobrand() const { return cobrand_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::int64_t mrchId_;
  std::string cobrand_;
};
