/*
 * Builds the print kit's product catalogue from a property-list resource and answers lookups over
 * it. readProductListFile turns a file name into a resource path and reads the "GLWProducts" rows.
 * Each row goes through projectInfoFromJSON, which parses the merchandise id and localises the
 * display texts through the widget controller. The lookups read only list_.
 * addProductInfoFromProject appends host-described products to list_ and numbers them from the
 * controller's product-id counter. Each lookup scans list_ in order and answers the first match,
 * so file order decides ties.
 */
#include "print/orders/GLWProductInfo.h"

#include <charconv>

#include "platform/core/log.h"
#include "platform/foundation/property_list.h"
#include "platform/text/resources.h"
#include "platform/text/string_ops.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWAppInfo.h"
#include "print/orders/GLWProjectBase.h"

using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};

// Answers the string under key only when it is present and is text; a number or a list under the
// key reads as none.
std::optional<std::string> textOf(const Value& json, std::string_view key) {
  if (const Value* v = json.find(key); v && v->isText()) return v->text();
  return std::nullopt;
}

// Answers the integer under key when it is a number, else 0, so a missing key and a textual value
// both read as 0.
std::int64_t numberOf(const Value& json, std::string_view key) {
  if (const Value* v = json.find(key); v && v->isNumber()) return v->intValue();
  return 0;
}

// "mrchId": a number, or a decimal integer written as text; anything else
// is no id.
std::optional<std::int64_t> merchandiseIdOf(const Value& json) {
  // A missing or null "mrchId" answers 0, not none, so such a row is kept with id 0. Only text
  // that does not parse, or a value of another kind such as a list, drops the row.
  const Value* v = json.find("mrchId");
  if (!v || v->isNull()) return 0;
  if (v->isInteger() || v->isReal()) return v->intValue();
  if (!v->isText()) return std::nullopt;
  // Whitespace is trimmed first, so " 1002 " parses to 1002.
  const std::string text = platform::trimming(v->text(), platform::CharacterSet::whitespace());
  std::int64_t id = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, id);
  // The ptr != end check rejects trailing characters: "12x" stops parsing after "12", so the row
  // has no id. Empty text is rejected as well.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return id;
}

}  // namespace

std::optional<std::string> GLWProductInfo::localizeLookup(const std::string& key, const std::string& /*comment*/,
                                                          const std::optional<std::string>& defaultValue) {
  // The controller answers the key itself when its table has no entry. This is the only sign of a
  // missing translation, so a translation identical to its key also falls back to defaultValue.
  std::string answer = GLWWidgetController::sharedController().localizedString(key);
  if (answer == key) return defaultValue;
  return answer;
}

std::shared_ptr<GLWProductInfo> GLWProductInfo::projectInfoFromJSON(const Value& json) {
  auto id = merchandiseIdOf(json);
  // The row is logged with its raw "mrchId" and its product name, and nullptr tells the caller to
  // drop it.
  if (!id) {
    platform::logWarning(kLog, "product list: a row whose mrchId is no number is left out: " +
                                   json["mrchId"].stringValue() + " (" + textOf(json, "sdkProductName").value_or("") +
                                   ")");
    return nullptr;
  }
  auto info = std::make_shared<GLWProductInfo>();
  info->mrchId = *id;
  info->soldInSetsOf = numberOf(json, "soldInSetsOf");
  info->deliveryOption = textOf(json, "deliveryOption");
  info->sdkProductId = numberOf(json, "sdkProductId");
  info->sdkProductName = textOf(json, "sdkProductName");
  info->sdkCategory = textOf(json, "sdkCategory");
  // countries stays none unless the key holds a list. Non-text entries are skipped, so a list of
  // numbers gives a present but empty vector.
  if (const Value* countries = json.find("countries"); countries && countries->isList()) {
    info->countries.emplace();
    for (const auto& c : countries->list())
      if (c.isText()) info->countries->push_back(c.text());
  }
  info->displayName = textOf(json, "displayName");
  info->displayNamePlural = textOf(json, "displayNamePlural");
  info->displaySize = textOf(json, "displaySize");
  // Localisation happens only when the row has a product name. Each key falls back to the row's
  // own value, e.g. "<name>_SIZE" with no translation keeps the file's "displaySize".
  if (info->sdkProductName) {
    const std::string& stem = *info->sdkProductName;
    info->displayName = localizeLookup(stem + "_NAME", "Product Display Name", info->displayName);
    info->displayNamePlural =
        localizeLookup(stem + "_NAME_PLURAL", "Product Display Name (plural form)", info->displayNamePlural);
    info->displaySize = localizeLookup(stem + "_SIZE", "Product Display Size", info->displaySize);
  }
  return info;
}

GLWProductInfoUtil::GLWProductInfoUtil(const std::optional<std::string>& fileName) { readProductListFile(fileName); }

std::optional<std::vector<std::shared_ptr<GLWProductInfo>>> GLWProductInfoUtil::readProductListFile(
    const std::optional<std::string>& fileName, platform::OptionalError* /*errro*/) {
  const std::string name = fileName.value_or(kGLWProductListFile);
  const auto parts = platform::componentsSeparatedByString(name, ".");
  // The name must split into exactly a stem and an extension. "ProductList" (one part) and
  // "Product.List.plist" (three parts) return none before list_ is touched.
  if (parts.size() != 2) return std::nullopt;
  auto path = platform::Resources::pathForResource(parts[0], parts[1]);
  if (!path) {
    platform::logWarning(kLog, "product list: no resource " + name);
    return std::nullopt;
  }
  platform::OptionalError error;
  auto root = platform::PropertyList::dictionaryWithContentsOfFile(*path, &error);
  // A file that cannot be read, or whose root is not a dictionary, also returns none and leaves
  // list_ unchanged.
  if (!root) {
    platform::logWarning(kLog, "product list: " + name + " cannot be read: " +
                                   (error ? error->localizedDescription() : std::string("not a dictionary")));
    return std::nullopt;
  }
  std::vector<std::shared_ptr<GLWProductInfo>> products;
  // A readable dictionary without a "GLWProducts" list is not a failure: list_ becomes empty and
  // an empty vector is returned.
  if (auto it = root->find("GLWProducts"); it != root->end() && it->second.isList()) {
    for (const auto& row : it->second.list()) {
      if (!row.isDict()) {
        platform::logWarning(kLog, "product list: a row that is no dictionary is left out");
        continue;
      }
      if (auto info = GLWProductInfo::projectInfoFromJSON(row)) products.push_back(std::move(info));
    }
  }
  // list_ is replaced as a whole, so products that addProductInfoFromProject added earlier are
  // gone after a successful reread.
  list_ = products;
  return products;
}

// Answers the first product in list order with this merchandise id, or nullptr.
std::shared_ptr<GLWProductInfo> GLWProductInfoUtil::getProductInfoWithMrchId(std::int64_t mrchId) const {
  for (const auto& info : list_)
    if (info->mrchId == mrchId) return info;
  return nullptr;
}

// Answers every product that shares the kit's product id, in list order; one id can have several
// rows, such as one per delivery option or country.
std::vector<std::shared_ptr<GLWProductInfo>> GLWProductInfoUtil::getProductInfoWithSDKProductId(
    std::int64_t productId) const {
  std::vector<std::shared_ptr<GLWProductInfo>> out;
  for (const auto& info : list_)
    if (info->sdkProductId == productId) out.push_back(info);
  return out;
}

bool GLWProductInfoUtil::arrayContainsCaseInsensativeString(const std::vector<std::string>& array,
                                                            const std::string& text) {
  for (const auto& element : array)
    if (platform::caseInsensitiveCompare(element, text) == 0) return true;
  return false;
}

std::shared_ptr<GLWProductInfo> GLWProductInfoUtil::getProductInfo(std::int64_t productId,
                                                                   const std::optional<std::string>& deliveryMethod,
                                                                   const std::string& country) const {
  // Only "mailForMe" and "mailOrder" set a filter code. No method, or any other method, leaves
  // code empty, and rows are then not filtered by delivery.
  std::optional<std::string> code;
  if (deliveryMethod == "mailForMe")
    code = "M4M";
  else if (deliveryMethod == "mailOrder")
    code = "MO";
  for (const auto& info : list_) {
    if (info->sdkProductId != productId) continue;
    // A row with no delivery option passes either filter.
    if (code && info->deliveryOption && platform::caseInsensitiveCompare(*info->deliveryOption, *code) != 0) continue;
    // A row without countries gives an empty list and is never offered.
    const std::vector<std::string> countries = info->countries.value_or(std::vector<std::string>{});
    bool offered = arrayContainsCaseInsensativeString(countries, country);
    // The exact "ALL" check lets a row offer the product everywhere. A row holding "all" in lower
    // case matches only a caller who asks for "all" in some case, through the case-insensitive
    // check above.
    for (const auto& c : countries) offered = offered || c == "ALL";
    if (offered) return info;
  }
  return nullptr;
}

bool GLWProductInfoUtil::productHasM4M(std::int64_t productId) const {
  // Asking for country "ALL" matches only rows that list ALL, in any case, so a mail-for-me row
  // limited to named countries answers false.
  return getProductInfo(productId, std::string("mailForMe"), "ALL") != nullptr;
}

std::shared_ptr<GLWProductInfo> GLWProductInfoUtil::getCurrentProductInfo() const {
  const auto& project = GLWWidgetController::sharedController().project();
  // With no current project the answer is nullptr.
  if (!project) return nullptr;
  return getProductInfoWithMrchId(project->getMrchId());
}

bool GLWProductInfoUtil::addProductInfoFromProject(GLWProjectBase& project, platform::OptionalError* error) {
  auto& controller = GLWWidgetController::sharedController();
  const auto& described = project.productInfo();
  // A project without a described product answers false and leaves the error slot unfilled.
  if (!described) return false;
  // An mrchId that is already listed reuses that product's id. No entry is added and the counter
  // does not change.
  if (auto known = getProductInfoWithMrchId(described->mrchId)) {
    project.setProductType(static_cast<std::int32_t>(known->sdkProductId));
    return true;
  }
  std::shared_ptr<GLWAppMrchInfo> item;
  // The first merchandise item in the application info that reports this id supplies the fallback
  // texts and the sales channels.
  if (const auto& appInfo = controller.appInfo(); appInfo && appInfo->appMrchInfoArray)
    for (const auto& candidate : *appInfo->appMrchInfoArray)
      if (candidate && candidate->hasMrchId(described->mrchId)) {
        item = candidate;
        break;
      }
  if (!item) {
    // The error is written only when a slot is given; list_, the counter and the project's type
    // stay unchanged.
    if (error) *error = platform::Error(kGLWPublisherAuthDomain, kGLWErrorNoMerchandiseInfo);
    return false;
  }
  auto info = std::make_shared<GLWProductInfo>();
  info->mrchId = described->mrchId;
  // The names fall back to the item's short description; the size falls back to empty text, not
  // none.
  info->displayName = described->displayName ? described->displayName : item->shortDescription;
  info->displayNamePlural = described->displayNamePlural ? described->displayNamePlural : item->shortDescription;
  info->displaySize = described->displaySize.value_or("");
  // An absent or empty country list becomes the kit's current country code alone.
  if (described->countries && !described->countries->empty())
    info->countries = described->countries;
  else
    info->countries = std::vector<std::string>{GLWUIUtils::getCountryCode()};
  const std::int64_t sets = project.getSoldInSetsOf();
  // A project that reports 0 sets is sold in sets of 1.
  info->soldInSetsOf = sets != 0 ? sets : 1;
  // The described option wins. Otherwise the option is "MO" only when the item sells through
  // "MAIL_ORDER", else none.
  if (described->deliveryOption)
    info->deliveryOption = described->deliveryOption;
  else if (item->hasChannel("MAIL_ORDER"))
    info->deliveryOption = "MO";
  // The category comes from the first class in this order that the project is; a plain base
  // project gets no category.
  if (dynamic_cast<GLWProjectPrints*>(&project))
    info->sdkCategory = "prints";
  else if (dynamic_cast<GLWProjectCard*>(&project))
    info->sdkCategory = "card";
  else if (dynamic_cast<GLWProjectBooks*>(&project))
    info->sdkCategory = "book";
  else if (dynamic_cast<GLWProjectSingleImageItem*>(&project))
    info->sdkCategory = "singleImageItem";
  else if (dynamic_cast<GLWProjectServerProject*>(&project))
    info->sdkCategory = "serverProject";
  // The counter is read and then advanced, so the next host product gets the next id: with the
  // counter at 10000, this product is 10000 and the counter becomes 10001.
  info->sdkProductId = controller.nextProductId();
  controller.setNextProductId(info->sdkProductId + 1);
  info->sdkProductName = "GLW_PRODUCT_NUMBER_" + std::to_string(info->sdkProductId);
  // The project takes the new id as its type, and the product is appended so later lookups by
  // mrchId find it and reuse it.
  project.setProductType(static_cast<std::int32_t>(info->sdkProductId));
  list_.push_back(info);
  return true;
}
