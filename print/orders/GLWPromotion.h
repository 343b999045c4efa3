// The print service's promotions (coupons) as the kit reads them:
//
// - GLWPromotion: one promotion an account holds. Its nine fields keep the
//   reply's values as they came (texts or numbers); times ("expireDate",
//   "grantedDate") are milliseconds since 1970. `promotionFromJSON` never
//   fails: a missing key leaves its field null. `toJSON` writes the fields
//   that are not null under their keys (no "typeName").
// - GLWGrantPromotions: one element of a grant's reply ("description",
//   "isAdded", "expiryDate", "promotionOid"); "isAdded" is true only for the
//   exact text "true". `promoObjectsFromJSON` reads the reply object's
//   "promotion" array in order (none: an empty list; never fails).
// - GLWPromotionsMapping: which promotions the host's events grant, read
//   from the service's mapping document for one application key. The
//   document lists sections; a section starts at an element "key" whose
//   text is an application key and runs to the next "key". Within the
//   section of `appKey`: "is_guest_flow_enabled" and
//   "upgrade_user_flow_enabled" (the platform's truth value of a text),
//   "name" (an event: a new empty list of promotions, an event named again
//   starts over), "promotion" (a new entry of the current event), "id" (the
//   entry's id) and "description" (appended to the entry's description, so
//   pieces of one text are joined in order). Every piece of text goes to
//   the element most recently started while it is open; text after an
//   element's end (the indentation of a pretty-printed document) is read
//   as no element's. Other elements are
//   not interpreted; a "promotion" is added to the current event's list
//   even outside the section, without an id. A document cut short or
//   otherwise faulty keeps what was read before the fault, and no error is
//   reported; a document that declares an entity is refused by the XML
//   reader at the declaration (nothing expanded, nothing fetched).
//   `eventPromoMapping` is null until the application's key is met.
//
// Threads: plain values, one thread at a time; a mapping reads one
// document at a time (each reader keeps its own state). Ownership: shared
// models own their fields. Failure: none thrown for any input.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/foundation/xml_parser.h"

class GLWPromotion {
 public:
  // A copy of the nine fields.
  std::shared_ptr<GLWPromotion> copy() const { return std::make_shared<GLWPromotion>(*this); }

  platform::Value discountMrchDescription;
  platform::Value mrchDescription;
  platform::Value promotionDescription;
  platform::Value mrchOid;
  platform::Value expireDate;         // milliseconds since 1970
  platform::Value remainingQuantity;  // integer value
  platform::Value grantedQuantity;    // integer value
  platform::Value promotionOid;
  platform::Value grantedDate;  // milliseconds since 1970

  platform::Dict toJSON() const;
  std::string description() const;
  static std::shared_ptr<GLWPromotion> promotionFromJSON(const platform::Value& json,
                                                         platform::OptionalError* error = nullptr);
  // The field's text as the list and the detail screen show it ("" for null).
  static std::string textOf(const platform::Value& field);
};

class GLWGrantPromotions {
 public:
  std::optional<std::string> description;
  bool isAdded = false;
  std::optional<std::string> expiryDate;
  std::optional<std::string> promotionOid;

  static std::shared_ptr<GLWGrantPromotions> promoObjFromDict(const platform::Value& dict);
  static std::vector<std::shared_ptr<GLWGrantPromotions>> promoObjectsFromJSON(const platform::Value& json,
                                                                              platform::OptionalError* error = nullptr);
};

// One promotion of an event in the mapping.
struct GLWPromotionEntry {
  std::optional<std::string> id;
  std::optional<std::string> description;
  friend bool operator==(const GLWPromotionEntry&, const GLWPromotionEntry&) = default;
};

class GLWPromotionsMapping : public platform::XMLParserDelegate {
 public:
  using EventMapping = std::map<std::string, std::vector<GLWPromotionEntry>>;

  explicit GLWPromotionsMapping(std::string appKey = {}) : appKey_(std::move(appKey)) {}

  // A mapping of `appKey` read from `data`; `error` is never set.
  static std::shared_ptr<GLWPromotionsMapping> promoMappingFromData(const platform::Bytes& data,
                                                                    const std::string& appKey,
                                                                    platform::OptionalError* error = nullptr);
  void parseDocumentWithData(const platform::Bytes& data);

  const std::optional<EventMapping>& eventPromoMapping() const { return eventPromoMapping_; }
  const std::string& appKey() const { return appKey_; }
  void setAppKey(std::string key) { appKey_ = std::move(key); }
  bool isGuestFlow() const { return isGuestFlow_; }
  bool isUpgradeFlow() const { return isUpgradeFlow_; }

  // XMLParserDelegate
  void didStartElement(platform::XMLParser& parser, const std::string& name,
                       const platform::XMLAttributes& attributes) override;
  void didEndElement(platform::XMLParser& parser, const std::string& name) override;
  void foundCharacters(platform::XMLParser& parser, const std::string& text) override;

 private:
  std::optional<EventMapping> eventPromoMapping_;
  std::string appKey_;
  bool isGuestFlow_ = false;
  bool isUpgradeFlow_ = false;
  // The reader's state during one parse.
  std::string currentElement_;
  std::optional<std::string> currentEvent_;
  // The entry most recently started: an index into the current event's list,
  // or none (also for an entry that no list took).
  std::optional<std::pair<std::string, std::size_t>> currentEntry_;
  bool inSection_ = false;
};
