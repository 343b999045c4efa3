/*
 * Reads and writes a promotion's fields by key through one key table and one key-to-member lookup,
 * and reads granted promotions out of a "promotion" list. It also fills a promotions mapping from
 * an XML document as its parser's delegate. Text under "key" that equals the app key opens a
 * section. Inside it, each "name" starts an event's list, each "promotion" element appends an
 * entry to the current event, and "id" and "description" text fill that entry. The parse shares
 * state across callbacks: the current element, event, entry position and whether a section is
 * open.
 */
#include "print/orders/GLWPromotion.h"

#include "platform/foundation/json.h"
#include "platform/text/string_ops.h"
#include "print/orders/GLWModelReading.h"

using platform::Dict;
using platform::Value;

namespace {

// Every key here needs a case in `field`, because `toJSON` and `promotionFromJSON` use its result
// without a null check.
constexpr const char* kPromotionKeys[] = {"discountMrchDescription", "mrchDescription", "promotionDescription",
                                          "mrchOid",      "expireDate",   "remainingQuantity",
                                          "grantedQuantity", "promotionOid", "grantedDate"};

// Returns the member for a known key and null for any other key.
Value* field(GLWPromotion& p, std::string_view key) {
  if (key == "discountMrchDescription") return &p.discountMrchDescription;
  if (key == "mrchDescription") return &p.mrchDescription;
  if (key == "promotionDescription") return &p.promotionDescription;
  if (key == "mrchOid") return &p.mrchOid;
  if (key == "expireDate") return &p.expireDate;
  if (key == "remainingQuantity") return &p.remainingQuantity;
  if (key == "grantedQuantity") return &p.grantedQuantity;
  if (key == "promotionOid") return &p.promotionOid;
  if (key == "grantedDate") return &p.grantedDate;
  return nullptr;
}

// Only text values count: a number or a boolean under the key gives nullopt.
std::optional<std::string> textIn(const Value& dict, const char* key) {
  if (const Value* v = dict.find(key); v && v->isText()) return v->text();
  return std::nullopt;
}

}  // namespace

// Null fields are left out of the output. The const_cast only lets the shared `field` lookup be
// reused; the fields are only read.
Dict GLWPromotion::toJSON() const {
  Dict out;
  auto& self = const_cast<GLWPromotion&>(*this);
  for (const char* key : kPromotionKeys)
    if (const Value* v = field(self, key); !v->isNull()) out[key] = *v;
  return out;
}

std::string GLWPromotion::description() const {
  // If serialization fails, the description is "{}".
  return platform::JSONSerialization::stringWithJSONObject(Value(toJSON())).value_or("{}");
}

std::shared_ptr<GLWPromotion> GLWPromotion::promotionFromJSON(const Value& json, platform::OptionalError*) {
  auto promotion = std::make_shared<GLWPromotion>();
  // Input that is not a dictionary gives an empty promotion, never null, and no error is set.
  if (!json.isDict()) return promotion;
  for (const char* key : kPromotionKeys)
    if (const Value* v = json.find(key)) *field(*promotion, key) = *v;
  return promotion;
}

// Turns a value into text. For example, 3.0 gives "3", 2.5 gives its shortest text, true gives
// "1", and null or a list gives "".
std::string GLWPromotion::textOf(const Value& v) {
  if (v.isText()) return v.text();
  if (v.isInteger()) return std::to_string(v.intValue());
  if (v.isReal()) {
    const double d = v.doubleValue();
    if (const auto whole = glw_model::wholeInt64(d); whole && static_cast<double>(*whole) == d)
      return std::to_string(*whole);
    // A fraction, or a number beyond the integers: its shortest text.
    return v.stringValue();
  }
  if (v.isBool()) return v.intValue() ? "1" : "0";
  return "";
}

std::shared_ptr<GLWGrantPromotions> GLWGrantPromotions::promoObjFromDict(const Value& dict) {
  auto promo = std::make_shared<GLWGrantPromotions>();
  promo->description = textIn(dict, "description");
  // Only the text "true" sets the flag; a JSON boolean true is not text and gives false.
  promo->isAdded = textIn(dict, "isAdded") == std::optional<std::string>("true");
  promo->expiryDate = textIn(dict, "expiryDate");
  promo->promotionOid = textIn(dict, "promotionOid");
  return promo;
}

std::vector<std::shared_ptr<GLWGrantPromotions>> GLWGrantPromotions::promoObjectsFromJSON(const Value& json,
                                                                                         platform::OptionalError*) {
  std::vector<std::shared_ptr<GLWGrantPromotions>> out;
  // A missing or non-list "promotion" gives an empty vector.
  if (const Value* list = json.find("promotion"); list && list->isList())
    for (const auto& element : list->list()) out.push_back(promoObjFromDict(element));
  return out;
}

std::shared_ptr<GLWPromotionsMapping> GLWPromotionsMapping::promoMappingFromData(const platform::Bytes& data,
                                                                                 const std::string& appKey,
                                                                                 platform::OptionalError*) {
  auto mapping = std::make_shared<GLWPromotionsMapping>(appKey);
  mapping->parseDocumentWithData(data);
  return mapping;
}

// The per-parse position is cleared so that a second parse does not continue inside an old element
// or entry.
void GLWPromotionsMapping::parseDocumentWithData(const platform::Bytes& data) {
  currentElement_.clear();
  currentEvent_.reset();
  currentEntry_.reset();
  inSection_ = false;
  platform::XMLParser parser(data);
  parser.setDelegate(this);
  // A fault ends the reading; what was read before it stays.
  parser.parse();
  // The delegate is detached once parsing returns, so the parser no longer points at this mapping.
  parser.setDelegate(nullptr);
}

void GLWPromotionsMapping::didStartElement(platform::XMLParser&, const std::string& name,
                                           const platform::XMLAttributes&) {
  currentElement_ = name;
  if (name != "promotion") return;
  currentEntry_.reset();
  // An entry is made only inside the app key's section, after a "name", for an event that has a
  // list.
  if (!eventPromoMapping_ || !currentEvent_) return;
  auto list = eventPromoMapping_->find(*currentEvent_);
  if (list == eventPromoMapping_->end()) return;
  list->second.emplace_back();
  // The entry is kept as the event name plus its index, not as a reference, which growth of the
  // vector could move. For example, an event's third promotion is stored at index 2.
  currentEntry_.emplace(*currentEvent_, list->second.size() - 1);
}

void GLWPromotionsMapping::didEndElement(platform::XMLParser&, const std::string&) {
  // Text after an element's end (a pretty-printed document's indentation) is
  // no element's text.
  currentElement_.clear();
}

void GLWPromotionsMapping::foundCharacters(platform::XMLParser&, const std::string& text) {
  if (currentElement_ == "key") {
    if (text == appKey_) {
      inSection_ = true;
      // A matching key starts a fresh map, replacing any map read from an earlier matching
      // section.
      eventPromoMapping_.emplace();
    } else {
      inSection_ = false;
    }
    return;
  }
  if (!inSection_) return;
  if (currentElement_ == "is_guest_flow_enabled") {
    isGuestFlow_ = platform::boolValue(text);
  } else if (currentElement_ == "upgrade_user_flow_enabled") {
    isUpgradeFlow_ = platform::boolValue(text);
  } else if (currentElement_ == "name") {
    currentEvent_ = text;
    // Repeating a name empties that event's list.
    if (eventPromoMapping_) (*eventPromoMapping_)[text] = {};
  } else if (currentElement_ == "id" || currentElement_ == "description") {
    if (!currentEntry_ || !eventPromoMapping_) return;
    auto list = eventPromoMapping_->find(currentEntry_->first);
    // The event and index are checked again before use, since a later "name" may have emptied the
    // list.
    if (list == eventPromoMapping_->end() || currentEntry_->second >= list->second.size()) return;
    GLWPromotionEntry& entry = list->second[currentEntry_->second];
    if (currentElement_ == "id")
      entry.id = text;
    else
      // Pieces of one description arrive one by one (one per line end):
      // appended in place, never copied.
      (entry.description ? *entry.description : entry.description.emplace()).append(text);
  }
}
